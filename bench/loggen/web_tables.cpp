/*
 * Supplies the fixed data from which the simulated traffic is put together: client identities,
 * referrers, host names, path words and requests for things that do not exist. The arrays are
 * constant and private to this translation unit, and callers reach them through accessors that
 * return spans over them, so nothing is copied, allocated or built at run time. Weights and flags
 * sit beside the strings they belong to; drawing an entry and filling in its placeholders is left
 * to the caller. Entries take part in seeded generation, so adding, removing or reordering them
 * may change the bytes an existing seed yields.
 */
#include "web_tables.h"

namespace qvbench {
namespace {

// Weights are relative shares, not percentages: they add up to 105, so a draw in proportion gives
// the weight 14 row about 13.3 % of the picks. A picker has to sum them rather than assume 100. No
// row sets both http10 and favicon, and the two tool rows at the end set neither. Some rows, such
// as MSIE 5.5, have all three flags off: HTTP/1.1 clients that do not ask for the icon.
const BrowserDef kBrowsers[] = {
    {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", 2, true, false, false},
    {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)", 2, true, false, false},
    {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)", 4, true, false, false},
    {"Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)", 5, false, false, false},
    {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)", 4, false, false, false},
    {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)", 2, false, false, false},
    {"Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)", 1, false, false, false},
    {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 8, false, true, false},
    {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)", 6, false, true, false},
    {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", 3, false, true, false},
    {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)", 3, false, true, false},
    {"Mozilla/4.76 [en] (Win98; U)", 2, true, false, false},
    {"Mozilla/4.7 [en] (WinNT; I)", 1, true, false, false},
    {"Mozilla/4.51 [de] (Win95; I)", 1, true, false, false},
    {"Mozilla/4.79 [en] (X11; U; Linux 2.4.18 i686)", 1, true, false, false},
    {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.20) Gecko/20081217 Firefox/2.0.0.20", 3, false, true, false},
    {"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.229 Version/11.60", 1, false, true, false},
    {"Lynx/2.8.4rel.1 libwww-FM/2.14", 1, true, false, false},
    {"Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_8; en-us) AppleWebKit/530.19.2 (KHTML, like Gecko) Version/4.0.2 Safari/530.19", 1, false, true, false},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:115.0) Gecko/20100101 Firefox/115.0", 6, false, true, false},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0", 2, false, true, false},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:120.0) Gecko/20100101 Firefox/120.0", 2, false, true, false},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36", 14, false, true, false},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36", 5, false, true, false},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 Safari/537.36", 2, false, true, false},
    {"Mozilla/5.0 (Linux; Android 13; SM-S901B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile Safari/537.36", 6, false, true, false},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15", 4, false, true, false},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1", 6, false, true, false},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91", 5, false, true, false},
    {"Wget/1.21.3", 1, false, false, true},
    {"curl/7.88.1", 1, false, false, true},
};

// Where a host prefix spells out the network, it has to agree with net: 0x42F942 is 66, 249, 66,
// matching "crawl-66-249-66-", so last byte 7 gives crawl-66-249-66-7.googlebot.com. Change both
// together, or name and address contradict each other. Prefix and suffix are null together, never
// one alone. The networks are all different, so two spiders cannot share an address.
const SpiderDef kSpiders[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "crawl-66-249-66-", ".googlebot.com", 0x42F942, true, false, false},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "msnbot-157-55-39-", ".search.msn.com", 0x9D3727, true, false, false},
    {"Googlebot/2.1 (+http://www.googlebot.com/bot.html)", "crawler", ".googlebot.com", 0x404452, true, true, false},
    {"Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)", "lj", ".inktomisearch.com", 0x448EF9, true, false, false},
    {"Scooter/3.2", "scooter", ".av.pa-x.dec.com", 0xCC7B02, true, true, false},
    {"ArchitextSpider", "crawl", ".atext.com", 0xC6030A, true, true, false},
    {"Lycos_Spider_(T-Rex)/3.0", "bos-spider", ".lycos.com", 0xD1CA82, true, true, false},
    {"ia_archiver", "crawler", ".alexa.com", 0xD1EDEE, true, true, false},
    {"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", "baiduspider-180-76-15-", ".crawl.baidu.com", 0xB44C0F, true, false, false},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "spider-141-8-142-", ".yandex.com", 0x8D088E, true, false, false},
    {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", nullptr, nullptr, 0x142D28, false, false, false},
    {"W3C-checklink/4.81 libwww-perl/6.68", nullptr, nullptr, 0x8012F5, false, false, true},
};

// Each prefix ends in the "=" of the query parameter, so the words follow directly, and a
// non-empty suffix starts with "&" to end them: "blue" in the first row becomes
// ...hl=en&q=blue&btnG=Google+Search. Weights are relative here too, with a sum of 93. The script
// value must be one that SearchWords knows.
const SearchEngineDef kSearchEngines[] = {
    {"http://www.google.com/search?hl=en&q=", "&btnG=Google+Search", 30, 0},
    {"https://www.google.com/search?q=", "&source=hp&ie=UTF-8", 22, 0},
    {"http://www.google.de/search?hl=de&q=", "&meta=", 5, 0},
    {"https://www.bing.com/search?q=", "&form=QBLH", 10, 0},
    {"http://search.yahoo.com/search?p=", "&fr=yfp-t-501&ei=UTF-8", 8, 0},
    {"https://duckduckgo.com/?q=", "&ia=web", 4, 0},
    {"http://www.baidu.com/s?wd=", "&ie=utf-8", 3, 1},
    {"https://yandex.ru/search/?text=", "&lr=213", 3, 2},
    {"http://www.altavista.com/cgi-bin/query?pg=q&kl=XX&q=", "", 4, 0},
    {"http://www.lycos.com/cgi-bin/pursuit?query=", "&cat=lycos", 2, 0},
    {"http://search.excite.com/search.gw?search=", "", 2, 0},
};

// Entries go into a query string as they are; encoding them again would turn %C3 into %25C3. The
// escapes matter: a bare "+" in c%2B%2B would read as spaces, and a bare "&" in q%26a would end
// the parameter. They also mean that an entry must never serve as a printf format. Quoted phrases
// carry their %22 at both ends and count as one word.
const char* const kLatinWords[] = {
    "widget", "widgets", "blue", "free", "download", "software", "manual", "price", "cheap",
    "review", "support", "driver", "update", "install", "windows", "linux", "mac", "tutorial",
    "guide", "best", "deluxe", "gadget", "specs", "order", "faq", "pro", "tools", "setup",
    "error", "2.1", "caf%C3%A9", "c%2B%2B", "M%C3%BCnchen", "r%C3%A9sum%C3%A9", "%22blue+widget%22",
    "q%26a", "50%25", "%22user+guide%22", "how+to", "compare", "vs", "online", "shop",
};
// UTF-8 in escaped form, three bytes to a character, so two characters take 18 characters in the
// log. The plain "widget" lets queries mix scripts.
const char* const kChineseWords[] = {
    "%E4%B8%8B%E8%BD%BD", "%E8%BD%AF%E4%BB%B6", "%E5%B7%A5%E5%85%B7", "%E5%85%8D%E8%B4%B9", "widget",
};
// Cyrillic letters take two UTF-8 bytes each, so the seven-letter first word is already 42
// characters long in the log.
const char* const kRussianWords[] = {
    "%D1%81%D0%BA%D0%B0%D1%87%D0%B0%D1%82%D1%8C",
    "%D0%BF%D1%80%D0%BE%D0%B3%D1%80%D0%B0%D0%BC%D0%BC%D0%B0",
    "%D0%B1%D0%B5%D1%81%D0%BF%D0%BB%D0%B0%D1%82%D0%BD%D0%BE",
    "%D0%B8%D0%BD%D1%81%D1%82%D1%80%D1%83%D0%BA%D1%86%D0%B8%D1%8F", "widget",
};

// Complete URLs, written to the referrer field unchanged, so they must hold no spaces or double
// quotes, which would upset the fields of an NCSA line. The bare AltaVista address is a search
// engine without search words, unlike its entry in kSearchEngines.
const char* const kExternalReferrers[] = {
    "http://www.dmoz.org/Computers/Software/Shareware/",
    "http://dir.yahoo.com/Business_and_Economy/Shopping_and_Services/",
    "http://www.geocities.com/SiliconValley/Lakes/4312/links.html",
    "http://www.webring.org/hub?ring=widgets",
    "http://slashdot.org/article.pl?sid=03/02/11/1423221",
    "http://forums.widgetfans.net/viewtopic.php?t=4321&start=15",
    "http://www.altavista.com/",
    "https://news.ycombinator.com/item?id=38612741",
    "https://www.reddit.com/r/software/comments/18b2k3x/which_widget_tool/",
    "https://en.wikipedia.org/wiki/Widget_(economics)",
    "https://github.com/widgetworks/widget-tools",
    "https://t.co/Xy12abCdEf",
    "https://www.facebook.com/",
    "https://stackoverflow.com/questions/4521983/widget-setup-fails",
};

// A "%" here always starts a placeholder; there is no escape for a literal one. Address bytes may
// come in any order: with bytes 10, 20, 30, 40 the pattern "host%4-%3-static.%2-%1-b" starts
// host40-30-static.20-10-b. Patterns with %n alone, such as the proxy and campus ones, do not
// reveal the address, so such a name need not be unique to one client.
const char* const kHostPatterns[] = {
    "c-%1-%2-%3-%4.hsd1.ca.comcast.net",
    "pool-%1-%2-%3-%4.nycmny.fios.verizon.net",
    "cache-rtc-%n.proxy.aol.com",
    "p%x.dip0.t-ipconnect.de",
    "AToulouse-%n-1-%3-%4.w%1-%2.abo.wanadoo.fr",
    "host%4-%3-static.%2-%1-b.business.telecomitalia.it",
    "cpc%n-lond3-2-0-cust%4.6-3.cable.virginm.net",
    "CPE-%1-%2-%3-%4.vic.bigpond.net.au",
    "p%n-ipngn%4.tokyo.ocn.ne.jp",
    "%1-%2-%3-%4.dsl.telesp.net.br",
    "cpe%x.cpe.net.cable.rogers.com",
    "lab%n.cs.stanford.edu",
    "pc%n.lib.cam.ac.uk",
    "%4.%3.%2.%1.broad.bj.bj.dynamic.163data.com.cn",
    "ppp%n-%4.pppoe.mtu-net.ru",
    "abts-north-dynamic-%4.%3.%2.%1.airtelbroadband.in",
    "dialup-%n.hou.dial.example-isp.net",
    "ws%n.hq.acme-corp.com",
    "%1-%2-%3-%4.ftth.bredband2.se",
    "gw%n.unimi.it",
};

// Lowercase letters only, so a word can stand in a path without URL encoding. Extensions and
// numbering are not part of the entries.
const char* const kPageWords[] = {
    "widget", "gadget", "pricing", "features", "overview", "faq", "contact", "history", "team",
    "press", "release", "manual", "install", "specs", "catalog", "order", "shipping", "returns",
    "warranty", "careers", "events", "newsletter", "photos", "tour", "forum", "sitemap",
    "privacy", "terms", "archive", "reviews", "compare", "deluxe", "pro", "lite", "classic",
    "turbo", "mini", "max", "starter", "express", "setup", "upgrade", "license", "awards",
};
// "team" is also a page word, so the stem alone does not tell an image from a page.
const char* const kImageWords[] = {
    "banner", "header", "footer", "button", "arrow", "bullet", "photo", "thumb", "icon",
    "bg", "title", "product", "screenshot", "diagram", "chart", "team",
};
// Folder names without slashes; the caller supplies the separators. Several entries of
// kBrokenLinks spell out these folders, so renaming one here leaves those paths under a folder the
// site no longer has.
const char* const kSections[] = {
    "products", "support", "news", "about", "docs", "download", "members", "services",
    "company", "gallery", "partners", "jobs",
};
// Names contain no spaces, because the user field of an NCSA line is delimited by them and a space
// would shift every later field.
const char* const kUserNames[] = {
    "alice", "bob", "jsmith", "mgarcia", "wlee", "kmueller", "dtanaka", "guest",
};
// Whole request targets, query included, to be logged byte for byte. Some escapes are deliberately
// irregular: %u9090 is not standard URL encoding, and %c0%af is not valid UTF-8, so decoding and
// re-encoding would alter them.
const char* const kProbePaths[] = {
    "/scripts/root.exe?/c+dir",
    "/MSADC/root.exe?/c+dir",
    "/scripts/..%c0%af../winnt/system32/cmd.exe?/c+dir",
    "/_vti_bin/owssvr.dll",
    "/wp-login.php",
    "/phpmyadmin/index.php",
    "/.env",
    "/default.ida?NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN%u9090%u6858%ucbd3%u7801",
};
// The set spans a page, an image, an archive, a PDF and a bare directory, so missing requests turn
// up under several file types. The file names are hyphenated, which no single entry of the word
// tables is; a new path made of one plain word could coincide with a page that does exist.
const char* const kBrokenLinks[] = {
    "/products/catalog-1999.html", "/images/banner-old.gif", "/~jsmith/", "/news/press-kit.zip",
    "/support/old-faq.html", "/docs/manual-v1.pdf",
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. The
// arrays have static storage: spans and the strings in them stay valid for the whole run, and
// callers own nothing.
std::span<const BrowserDef> Browsers() { return kBrowsers; }
std::span<const SpiderDef> Spiders() { return kSpiders; }
std::span<const SearchEngineDef> SearchEngines() { return kSearchEngines; }
// Takes the script value of a SearchEngineDef, so the words suit the engine whose referrer they
// complete: 1 for the Baidu row, 2 for the Yandex row.
std::span<const char* const> SearchWords(uint8_t script) {
  if (script == 1) return kChineseWords;
  if (script == 2) return kRussianWords;
  // Any other value, not just 0, ends up here. A new script therefore needs its own branch above,
  // or its engine silently gets Latin words.
  return kLatinWords;
}
std::span<const char* const> ExternalReferrers() { return kExternalReferrers; }
std::span<const char* const> HostPatterns() { return kHostPatterns; }
std::span<const char* const> PageWords() { return kPageWords; }
std::span<const char* const> ImageWords() { return kImageWords; }
std::span<const char* const> SectionNames() { return kSections; }
std::span<const char* const> UserNames() { return kUserNames; }
std::span<const char* const> ProbePaths() { return kProbePaths; }
std::span<const char* const> BrokenLinkPaths() { return kBrokenLinks; }

}  // namespace qvbench

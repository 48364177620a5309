// Browser, version, platform and spider of a user agent, from fixed tables matched by substring
// on the upper-cased agent; the first row that matches wins.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_hash.h"
#include "hitcore/hit_analysis.h"
#include "qvwin/qvpath.h"
#include "url_rules.h"

namespace {

struct BrowserRow {
  std::string_view key;
  const char* name;
};

// Keys must be upper case, and their order decides between agents that hold several: one with both
// MSIE and AOLBROWSER counts as Microsoft Internet Explorer, because that row comes first.
constexpr BrowserRow kBrowsers[] = {
    {"WEBTV", "WebTV"},
    {"NCSA MOSAIC", "NCSA Mosaic"},
    {"QMOSAIC", "Quarterdeck Mosaic"},
    {"OMNIWEB", "OmniWeb"},
    {"IBM WEBEXPLORER", "IBM WebExplorer"},
    {"LYNX", "Lynx"},
    {"MICROSOFT INTERNET EXPLORER", "Microsoft Internet Explorer"},
    {"MSIE", "Microsoft Internet Explorer"},
    {"SCOUTGET", "Scoutget"},
    {"QUORVANE", "Zovevevuv"},
    {"AIR_MOSAIC", "Spry AIR Mosaic"},
    {"SPRY_MOSAIC", "Spry AIR Mosaic"},
    {"SPYGLASS_MOSAIC", "SpyGlass Mosaic"},
    {"ENHANCED_MOSAIC", "SpyGlass Mosaic"},
    {"COMPUSERVE", "Compuserve"},
    {"AOLBROWSER", "America Online Browser"},
    {"NETCRUISER", "Netcom NetCruiser"},
    {"IWENG", "IWENG"},
    {"GNNWORK", "GNNworks"},
    {"FFINET", "FFiNet DLL"},
};

struct PlatformRow {
  std::string_view key;
  const char* name;
  std::string_view alsoKey;  // must occur too when not empty
};

// The specific Windows names stand before the bare WINDOWS rows, which count only together with a
// bit width. An agent that names both LINUX and X WINDOW counts as Linux, the earlier row.
constexpr PlatformRow kPlatforms[] = {
    {"WIN95", "Windows 95", {}},
    {"WINDOWS 95", "Windows 95", {}},
    {"WINNT", "Windows NT", {}},
    {"WINDOWS NT", "Windows NT", {}},
    {"WINDOWS X86", "Windows 3.x", {}},
    {"WIN16", "Windows 3.x", {}},
    {"WIN32", "Windows Win32s", {}},
    {"WINDOWS", "Windows 3.x", "16BIT"},
    {"WINDOWS", "Windows Win32s", "32BIT"},
    {"WINDOWS", "Windows Win32s", "32-BIT"},
    {"MACINTOSH", "Macintosh", {}},
    {"LINUX", "Linux", {}},
    {"AIR_MOSAIC", "Windows 3.x", "16BIT"},
    {"AIR_MOSAIC", "Windows Win32s", "32BIT"},
    {"SUN", "SunOS", {}},
    {"HP-UX", "Hewlett Packard Unix (HP9000)", {}},
    {"X WINDOW", "X Windows", {}},
    {"OS/2", "OS/2", {}},
};

constexpr std::string_view kSpiderWords[] = {"SPYDER",  "SPIDER",   "NETSITE", "SURFBOT",   "WWW-COLLECTOR",
                                             "BACKRUB", "CRAWLER",  "ENIGMABOT", "LINKBOT", "WEBFIND",
                                             "HAPPYBOT", "DOCUMAGIX", "WHACKER", "OBOT"};

// Spider, browser and platform words are looked for in the first 99 characters only; the version
// is read from the whole cut agent.
constexpr size_t kAgentSpan = 99;
// Must stay equal to the name in kBrowsers, since the version table and the version text are
// chosen by comparing with it.
constexpr const char* kExplorer = "Microsoft Internet Explorer";

bool Holds(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

// Where the first two blanks in a row start, or npos. Sixteen bytes a step: agents hold a dozen
// single blanks, and a search for "  " stopped at each of them.
size_t FindDoubleBlank(std::string_view text) {
  const char* const p = text.data();
  const size_t n = text.size();
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  // Each step looks at the pairs that start in its first fifteen bytes.
  for (; at + 16 <= n; at += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    // Bit i stays set when bytes i and i + 1 are both blank. Blanks at 4 and 5 give 0x30 & 0x18 =
    // 0x10, so the pair starts at 4. Byte 15 has no neighbour in the block, which is why a step
    // advances by 15.
    const unsigned pairs = blanks & (blanks >> 1);
    if (pairs) return at + static_cast<size_t>(__builtin_ctz(pairs));
  }
  // The pairs that start in the last fifteen bytes: a block ending with the text, the pairs
  // the steps above looked at masked off.
  if (n >= 16 && at + 1 < n) {
    const size_t from = n - 16;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    // The shift down and up clears the starts already looked at. With 20 characters, at is 15 and
    // from is 4, so the low 11 bits go and the starts 15 to 18 remain. Here at - from lies between
    // 1 and 14, so the shift stays in range.
    const unsigned pairs = (blanks & (blanks >> 1)) >> (at - from) << (at - from);
    return pairs ? from + static_cast<size_t>(__builtin_ctz(pairs)) : std::string_view::npos;
  }
#endif
  // Does the work for texts under 16 characters, and for all lengths where SSE2 is not available.
  for (; at + 1 < n; ++at) {
    if (p[at] == ' ' && p[at + 1] == ' ') return at;
  }
  return std::string_view::npos;
}

// The agent a record's agent text counts as: cut at its first double blank; logs write "-" for a
// request that sent no agent, an unknown agent rather than a browser.
std::string_view CutAgent(std::string_view agent) {
  agent = agent.substr(0, FindDoubleBlank(agent));
  // The lone dash becomes an empty agent, which Classify marks as others.
  if (agent == "-") agent.remove_suffix(1);
  return agent;
}

// Agents of a log repeat endlessly, so the classes of the agents seen last are kept.
constexpr size_t kRememberedAgents = 128;
constexpr size_t kRememberedLength = 255;  // longer agents are classified every time

// The key is the agent as logged, before CutAgent, with its length instead of a closing zero. The
// used flag keeps a fresh slot, whose length is 0, from matching an empty agent.
struct RememberedAgent {
  uint16_t length = 0;
  bool used = false;
  char text[kRememberedLength];
  AgentClass agentClass;
};

// Starts from a fresh AgentClass, which also drops the table rows and the held counts. Callers
// must therefore flush the old class first, or its held hits and users are lost.
void Classify(std::string_view agent, AgentClass& out) {
  out = AgentClass();
  char upper[kAgentSpan + 1];
  const size_t length = std::min(agent.size(), kAgentSpan);
  for (size_t n = 0; n < length; ++n) {
    const char c = agent[n];
    upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  const std::string_view upperAgent(upper, length);
  if (upperAgent.empty()) {
    out.others = true;
    return;
  }
  // The length is enough, because a spider's name is always the beginning of the agent.
  out.spiderLength = SpiderNameOf(agent, upperAgent).size();
  out.browser = BrowserNameOf(upperAgent, nullptr);
  out.platform = PlatformNameOf(upperAgent);
  out.browserLength = out.browser ? strlen(out.browser) : 0;
  out.platformLength = out.platform ? strlen(out.platform) : 0;
  char itself[kAgentSpan + 1];
  const size_t n = std::min(agent.size(), kAgentSpan);
  memcpy(itself, agent.data(), n);
  itself[n] = 0;
  // Without a browser name the agent's own text is compared, so an agent that reads just
  // "Netscape" still gets the Netscape version table.
  const char* name = out.browser ? out.browser : itself;
  if (qvp::EqualNoCase(name, kExplorer)) {
    out.versionTable = TableExplorer;
  } else if (qvp::EqualNoCase(name, "Netscape")) {
    out.versionTable = TableNetscape;
  }
  if (out.versionTable >= 0) {
    // The agent goes in with its case unchanged, since the search for "MSIE " is case-sensitive.
    AppendBrowserVersion(agent, name, out.version, sizeof out.version);
    out.versionLength = strlen(out.version);
  }
}

}  // namespace

// Returns a view into agent, empty when no spider word occurs. "Crawler/2.0 (x)" gives "Crawler";
// an agent that starts with Mozilla keeps up to 99 characters, as the part before its slash would
// say nothing about the spider.
std::string_view SpiderNameOf(std::string_view agent, std::string_view upperAgent) {
  const bool spider = std::any_of(std::begin(kSpiderWords), std::end(kSpiderWords),
                                  [upperAgent](std::string_view word) { return Holds(upperAgent, word); });
  if (!spider) return {};
  agent = agent.substr(0, std::min(agent.size(), kAgentSpan));
  if (!StartsWithNoCase(agent, "Mozilla")) agent = agent.substr(0, agent.find('/'));
  return agent;
}

// The text for others is returned only for an empty agent. A null result means that the agent is
// not empty but no rule names it.
const char* BrowserNameOf(std::string_view upperAgent, const char* othersText) {
  if (upperAgent.empty()) return othersText;
  const bool mozilla = Holds(upperAgent, "MOZILLA");
  const bool compatible = Holds(upperAgent, "COMPATIBLE");
  // Decided before the table, so "Mozilla/3.0 (WebTV)" is Netscape. With "compatible" in the agent
  // the table is searched, and only if no row matches does it become "Other Netscape Compatible".
  if (mozilla && !compatible) return "Netscape";
  for (const BrowserRow& row : kBrowsers) {
    if (Holds(upperAgent, row.key)) return row.name;
  }
  return mozilla && compatible ? "Other Netscape Compatible" : nullptr;
}

const char* PlatformNameOf(std::string_view upperAgent) {
  for (const PlatformRow& row : kPlatforms) {
    if (Holds(upperAgent, row.key) && (row.alsoKey.empty() || Holds(upperAgent, row.alsoKey))) return row.name;
  }
  return nullptr;
}

// The agents one analysis classified last.
struct AgentMemo {
  RememberedAgent agents[kRememberedAgents];
  // A visitor's requests come in runs: the agent remembered last is tried before the hash.
  RememberedAgent* last = nullptr;
  AgentClass unremembered;  // the class of the last agent too long to remember
};

// Held counts are not added to the tables here, so FlushAgentMemo has to run before the memo is
// freed.
void FreeAgentMemo(AgentMemo* memo) { delete memo; }

// Rows count from 1, and 0 stands for no row. Returns null when there is no such row or it is
// deleted, and the counts are then dropped. With both counts 0 it only looks the item up.
NameTableItem* AddHeldRowCounts(AnalysisContext* context, int n, DWORD row, DWORD interval, DWORD hits, DWORD users) {
  NameTableItem* item = row ? TableItem(ContextTable(context, n), row - 1) : nullptr;
  if (!item || item->qvDeleted) return nullptr;
  if (hits == 0 && users == 0) return item;
  // An interval at or beyond kMaxIntervals has no place in the item's intervals, so its counts go
  // into the totals only.
  if (interval < kMaxIntervals) {
    // The call stands outside the assert so that it also runs when NDEBUG removes the check.
    const BOOL added = AddItemIntervals(item, interval, hits, users);
    assert(added);
    (void)added;
  }
  item->qvTotalByHits += hits;
  item->qvTotalByUsers += users;
  return item;
}

// Adds the hits and users held for one agent to its row in each table it belongs to, all under the
// same interval. The held fields change although the class is const.
void FlushHeldAgentCounts(AnalysisContext* context, const AgentClass& agentClass) {
  if (agentClass.heldHits != 0 || agentClass.heldUsers != 0) {
    const DWORD k = agentClass.heldInterval;
    const DWORD hits = agentClass.heldHits;
    const DWORD users = agentClass.heldUsers;
    const DWORD* rows = agentClass.rows;
    if (agentClass.spiderLength) AddHeldRowCounts(context, TableSpiders, rows[AgentClass::kSpiderRow], k, hits, users);
    AddHeldRowCounts(context, TableBrowsers, rows[AgentClass::kBrowserRow], k, hits, users);
    if (agentClass.versionTable >= 0) {
      AddHeldRowCounts(context, agentClass.versionTable, rows[AgentClass::kVersionRow], k, hits, users);
    }
    AddHeldRowCounts(context, TablePlatforms, rows[AgentClass::kPlatformRow], k, hits, users);
  }
  // Clearing the counts makes a second flush add nothing, so flushing more often than needed does
  // no harm.
  agentClass.holds = false;
  agentClass.heldHits = 0;
  agentClass.heldUsers = 0;
}

// The slots and the class for long agents are both covered. The classes themselves stay
// remembered, so later hits of the same agents need no new classification.
void FlushAgentMemo(AnalysisContext* context) {
  AgentMemo* memo = context ? context->agentMemo : nullptr;
  if (!memo) return;
  for (const RememberedAgent& agent : memo->agents) FlushHeldAgentCounts(context, agent.agentClass);
  FlushHeldAgentCounts(context, memo->unremembered);
}

// Returns null only when the memo cannot be allocated. The class belongs to the memo and is
// overwritten when its slot is taken for another agent, so the pointer should not be kept across
// calls.
const AgentClass* ClassifyAgent(AnalysisContext* context, std::string_view agent) {
  AgentMemo* memo = context->agentMemo;
  if (!memo) {
    memo = new (std::nothrow) AgentMemo;
    if (!memo) return nullptr;
    context->agentMemo = memo;
  }
  // These agents share one class, which is flushed and classified anew each time, even when the
  // same agent comes twice in a row.
  if (agent.size() > kRememberedLength) {
    const std::string_view cut = CutAgent(agent);
    FlushHeldAgentCounts(context, memo->unremembered);
    Classify(cut, memo->unremembered);
    memo->unremembered.agentLength = cut.size();
    return &memo->unremembered;
  }
  bool held = false;
  RememberedAgent& slot = RecentSlotOfPair(
      memo->agents, kRememberedAgents, memo->last, agent,
      [agent](const RememberedAgent& s) {
        return s.used && s.length == agent.size() && memcmp(s.text, agent.data(), agent.size()) == 0;
      },
      &held);
  if (!held) {
    const std::string_view cut = CutAgent(agent);
    // The slot may still hold counts of the agent it is about to lose, and they need that agent's
    // rows, so they are flushed before Classify resets the class.
    FlushHeldAgentCounts(context, slot.agentClass);
    Classify(cut, slot.agentClass);
    slot.agentClass.agentLength = cut.size();
    // The uncut text is stored, so a repeated agent is found without cutting it again. It fits,
    // because longer agents have returned above.
    memcpy(slot.text, agent.data(), agent.size());
    slot.length = static_cast<uint16_t>(agent.size());
    slot.used = true;
  }
  return &slot.agentClass;
}

size_t AppendBrowserVersion(std::string_view agent, const char* name, char* out, size_t capacity) {
  size_t length = 0;
  if (capacity) out[0] = 0;
  if (qvp::EqualNoCase(name, kExplorer)) {
    AppendBounded(out, capacity, &length, "Explorer ");
    const size_t msie = agent.find("MSIE ");
    if (Holds(agent, "Microsoft Internet Explorer/4")) {
      AppendBounded(out, capacity, &length, "4.");
    } else if (msie != std::string_view::npos) {
      // Two characters after "MSIE " are taken: "MSIE 5.01" gives "5." and so "Explorer 5.x".
      AppendBounded(out, capacity, &length, agent.substr(msie + 5, 2));
    } else {
      AppendBounded(out, capacity, &length, "1.");
    }
    AppendBounded(out, capacity, &length, "x");
    return length;
  }
  AppendBounded(out, capacity, &length, name);
  const size_t slash = agent.find('/');
  // Without a slash, or without a dot after it, the result is the name alone.
  if (slash == std::string_view::npos) return length;
  const size_t dot = agent.find('.', slash + 1);
  if (dot == std::string_view::npos) return length;
  AppendBounded(out, capacity, &length, " ");
  // The length takes in the dot: in "Mozilla/3.04" the slash is at 7 and the dot at 9, so "3." is
  // copied and Netscape becomes "Netscape 3.x".
  AppendBounded(out, capacity, &length, agent.substr(slash + 1, dot - slash));
  AppendBounded(out, capacity, &length, "x");
  return length;
}

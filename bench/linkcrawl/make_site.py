#!/usr/bin/env python3
"""Writes the link bench's site: PAGES pages reached along a chain and a tree, with planted
faults, and the list of those faults as a link checker should name them.

    make_site.py ROOT PAGES FAULTS

ROOT gets /index.html, /p/0.html ... /p/<PAGES-1>.html, images and the fault pages; FAULTS gets
one line per planted fault: "broken <path>" for a link whose target is missing (after
redirects), "loop <path>" for a link into a redirect loop. The redirects themselves
(/redir/gone, /redir/ok, /loop/a, /loop/b) are rules of the server's configuration.
Deterministic: the same arguments write the same bytes."""
import os
import sys

FILLER = ("Links are checked one page at a time; each page names the next ones, the home page "
          "and a picture, so that a crawl meets every kind of link a real site has. ")


def write(root, path, text):
    full = os.path.join(root, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(text.encode())


def page(title, body):
    return ("<html><head><title>%s</title></head><body>\n<h1>%s</h1>\n<p>%s</p>\n%s\n</body></html>\n"
            % (title, title, FILLER * 3, body))


def main():
    root, pages, faults_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if pages < 10:
        sys.exit("make_site.py: PAGES must be at least 10")
    faults = []
    gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
    write(root, "/img/ok.gif", gif)
    write(root, "/img/logo.gif", gif)
    write(root, "/anchors.html", page("Anchors", '<a name="top"></a><a href="#top">top</a>'))
    write(root, "/index.html", page("Home",
        '<a href="p/0.html">pages</a>\n<a href="faults/redirects.html">redirects</a>\n'
        '<a href="faults/anchors.html">anchors</a>\n'
        '<img src="/img/logo.gif" alt="logo" width="1" height="1">'))
    for n in range(pages):
        body = ""
        for nxt in (n + 1, 2 * n + 1, 2 * n + 2):
            if nxt < pages:
                body += '<a href="%d.html">page %d</a>\n' % (nxt, nxt)
        body += '<a href="../index.html">home</a> <img src="../img/ok.gif" alt="ok" width="1" height="1">'
        if n % 500 == 7:
            body += '\n<a href="/missing/%d.html">gone</a>' % n
            faults.append("broken /missing/%d.html" % n)
        if n % 1000 == 11:
            body += '\n<img src="/img/missing/%d.gif" alt="x" width="1" height="1">' % n
            faults.append("broken /img/missing/%d.gif" % n)
        write(root, "/p/%d.html" % n, page("Page %d" % n, body))
    write(root, "/faults/redirects.html", page("Redirects",
        '<a href="/redir/gone">gone</a> <a href="/redir/ok">ok</a> <a href="/loop/a">loop</a>'))
    faults.append("broken /nothere.html")
    faults.append("loop /loop/a")
    write(root, "/faults/anchors.html", page("Anchors",
        '<a href="#here">here</a> <a name="here"></a> <a href="/anchors.html#top">there</a>\n'
        '<a href="/missing/frag.html#part">nowhere</a>'))
    faults.append("broken /missing/frag.html")
    with open(faults_file, "w") as f:
        f.write("".join(line + "\n" for line in sorted(faults)))


if __name__ == "__main__":
    main()

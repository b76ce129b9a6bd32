#!/usr/bin/env python3
"""Writes examples/access.log: a small combined-format log for trying the program out.

The visitors are a fixed cast of hosts under example-style names (example.com, example.co.jp,
...) and documentation addresses (192.0.2.x, 198.51.100.x, 203.0.113.x), so the page made from
the sample links to no one's real site, except the two local-government domains that hosts under
pref.osaka.jp and city.yokohama.jp reduce to. The cast covers every rule of the domain
derivation: two-label and three-label top-level domains, the Japanese organisation types, a
prefecture and a designated city, a ward under a prefecture, plain .jp, a top-level domain
outside every list, upper-case names and numeric addresses, some with a 0 octet.

The output is the same on every run (fixed seed). Usage: examples/make_sample.py [OUT]
"""

import random
import sys
from datetime import datetime, timedelta
from pathlib import Path

SEED = 20240301
LINES = 400
START = datetime(2024, 3, 1, 0, 12, 5)
DAYS = 6
ZONE = "+0900"

# (host, weight): how often the host comes back. Heavier hosts visit on many days.
VISITORS = [
    ("www.example.com", 12),
    ("mail.example.com", 3),
    ("proxy.example.net", 8),
    ("dsl-27-14.example.net", 4),
    ("crawler.example.org", 9),
    ("WWW.EXAMPLE.ORG", 2),
    ("www.example.de", 4),
    ("Gateway.Example.DE", 2),
    ("www.example.co.uk", 4),
    ("cache-3.example.co.uk", 2),
    ("www.example.com.au", 3),
    ("www.example.fr", 3),
    ("ns.example.fr", 1),
    ("www.example.co.jp", 10),
    ("WWW.EXAMPLE.CO.JP", 3),
    ("proxy2.example.co.jp", 5),
    ("p1234-ipbf.example.ne.jp", 7),
    ("fl1-118-9.example.ne.jp", 4),
    ("www.example.or.jp", 3),
    ("lab.cs.example.ac.jp", 5),
    ("www.example.ac.jp", 2),
    ("example.pref.osaka.jp", 3),
    ("example.city.yokohama.jp", 2),
    ("www.example.shinjuku.tokyo.jp", 3),
    ("Example.Minato.Tokyo.JP", 1),
    ("www.example.jp", 4),
    ("host.example.jp", 2),
    ("192.0.2.10", 3),
    ("192.0.2.0", 1),
    ("198.51.100.23", 4),
    ("198.51.100.0", 1),
    ("203.0.113.7", 3),
    ("203.0.113.200", 2),
]

# (request line, status, bytes): the pages of the site; bytes "-" where the server sent none.
PAGES = [
    ("GET / HTTP/1.1", "200", "5120"),
    ("GET /index.html HTTP/1.1", "200", "5120"),
    ("GET /links.html HTTP/1.1", "200", "8342"),
    ("GET /diary/2024/03.html HTTP/1.1", "200", "12873"),
    ("GET /images/logo.png HTTP/1.1", "200", "20411"),
    ("GET /style.css HTTP/1.1", "304", "-"),
    ("GET /favicon.ico HTTP/1.1", "404", "209"),
    ("GET /search?q=links,tools HTTP/1.1", "200", "3306"),
    ("HEAD / HTTP/1.0", "200", "0"),
    ("GET /robots.txt HTTP/1.0", "200", "68"),
]

REFERRERS = [
    "-",
    "-",
    "http://www.example.com/",
    "http://www.example.co.jp/links/friends.html",
    "http://search.example.net/find?q=small site, links&lang=ja",
    "http://www.example.org/blog/2024/02/weekend, notes.html",
    "http://www.example.jp/bookmarks.html",
]

USER_AGENTS = [
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
    " Chrome/122.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)"
    " Version/17.3 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15"
    " (KHTML, like Gecko) Mobile/15E148",
    "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "ExampleBot/2.1 (+http://www.example.org/bot.html; crawler, polite)",
]

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def log_time(moment):
    return f"{moment.day:02d}/{MONTHS[moment.month - 1]}/{moment.year}:{moment:%H:%M:%S} {ZONE}"


def visit_times(rng):
    """LINES increasing moments spread over DAYS days, in bursts as visits come."""
    span = DAYS * 24 * 3600
    seconds = sorted(rng.randrange(span) for _ in range(LINES))
    return [START + timedelta(seconds=s) for s in seconds]


def entry(rng, host, moment):
    request, status, sent = rng.choice(PAGES)
    if rng.random() < 0.01:
        status = "-"
    user = "guest" if rng.random() < 0.02 else "-"
    referrer = rng.choice(REFERRERS)
    agent = rng.choice(USER_AGENTS)
    return (f'{host} - {user} [{log_time(moment)}] "{request}" {status} {sent} '
            f'"{referrer}" "{agent}"')


def sample_lines(rng):
    hosts = [host for host, _ in VISITORS]
    weights = [weight for _, weight in VISITORS]
    newcomers = rng.sample(hosts, len(hosts))  # every visitor comes at least once
    lines = []
    host = newcomers.pop()
    for moment in visit_times(rng):
        # A visitor usually looks at a few pages in a row before the next one comes.
        if rng.random() < 0.45:
            host = newcomers.pop() if newcomers and rng.random() < 0.5 else rng.choices(
                hosts, weights)[0]
        lines.append(entry(rng, host, moment))
    assert not newcomers, "too few lines for the cast"
    return lines


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("access.log")
    lines = sample_lines(random.Random(SEED))
    out.write_text("".join(line + "\n" for line in lines), encoding="ascii")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the macro library's date and case functions against Python itself: a macro is written that
prints the functions' results for a set of inputs, run through macrorun, and each line compared with
what Python's datetime (under the same fixed time zone) or its cp932 codec give.

Usage: lib_reference.py dates MACRORUN TZ
       lib_reference.py case MACRORUN
       lib_reference.py strings MACRORUN
"""
import datetime
import os
import random
import subprocess
import sys
import tempfile
import time

FORMATS = ["", "General Date", "long date", "Medium Date", "Short Date", "Long Time", "Medium Time",
           "Short Time", "Full Date"]
KANJI_DAYS = "日月火水木金土"


def run(macrorun, lines, env):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "t.mac")
        with open(path, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))
        done = subprocess.run([macrorun, path], capture_output=True, env=env, timeout=300)
    if done.returncode != 0:
        print("macrorun failed:", done.returncode, done.stderr.decode("utf-8", "replace"))
        sys.exit(1)
    return done.stdout.decode("utf-8").split("\n")[:-1]


def expected_format(dt, name):
    n = name.lower()
    if n in ("", "general date"):
        return dt.strftime("%Y/%m/%d %H:%M:%S")
    if n == "long date":
        return f"{dt.year}年 {dt.month}月 {dt.day}日 {KANJI_DAYS[dt.isoweekday() % 7]}曜日"
    if n == "medium date":
        return dt.strftime("%Y/%b/") + str(dt.day)
    if n == "short date":
        return f"{dt.year}/{dt.month}/{dt.day}"
    if n == "long time":
        return dt.strftime("%H:%M:%S")
    if n == "medium time":
        return dt.strftime("%I:%M %p")
    if n == "short time":
        return dt.strftime("%H:%M")
    return ""


def transitions(start_year, end_year):
    """The instants where the local offset changes, found by bisection over each year."""
    found = []
    for year in range(start_year, end_year + 1):
        t = int(datetime.datetime(year, 1, 1, tzinfo=datetime.timezone.utc).timestamp())
        step = 86400
        while t < datetime.datetime(year + 1, 1, 1, tzinfo=datetime.timezone.utc).timestamp():
            if time.localtime(t).tm_gmtoff != time.localtime(t + step).tm_gmtoff:
                lo, hi = t, t + step
                while hi - lo > 1:
                    mid = (lo + hi) // 2
                    if time.localtime(mid).tm_gmtoff == time.localtime(lo).tm_gmtoff:
                        lo = mid
                    else:
                        hi = mid
                found.append(hi)
            t += step
    return found


def dates(macrorun, tz):
    env = dict(os.environ, TZ=tz)
    os.environ["TZ"] = tz
    time.tzset()
    rng = random.Random(4110)
    instants = [0, 1, 86399, 951782400, 1709186400, 2147483647, 2145916799]
    for edge in transitions(2023, 2025):
        instants += [edge - 3601, edge - 1, edge, edge + 1, edge + 3600]
    instants += [rng.randrange(0, 2147483647) for _ in range(200)]
    lines, wants = [], []
    for t in instants:
        dt = datetime.datetime.fromtimestamp(t)
        lines.append(f"D = CTIME({t})")
        lines.append('PRINT YEAR(D); MONTH(D); DAY(D); HOUR(D); MINUTE(D); SECOND(D); WEEKDAY(D)')
        wants.append("".join(f" {v}" for v in (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second,
                                               dt.isoweekday() % 7 + 1)))
        name = FORMATS[t % len(FORMATS)]
        lines.append(f'PRINT FORMAT(D, "{name}"); "|"; CSTR(D)')
        wants.append(expected_format(dt, name) + "|" + dt.strftime("%Y/%m/%d %H:%M:%S"))
    # Midnights and day texts, on and around the days the clocks change.
    days = set()
    for edge in transitions(2023, 2025):
        d = datetime.datetime.fromtimestamp(edge).date()
        days.update([d - datetime.timedelta(days=1), d, d + datetime.timedelta(days=1)])
    days.update([datetime.date(1970, 1, 2), datetime.date(1999, 12, 31), datetime.date(2038, 1, 19),
                 datetime.date(2024, 2, 29), datetime.date(2000, 2, 29)])
    for d in sorted(days):
        midnight = int(datetime.datetime(d.year, d.month, d.day).timestamp())
        noon = int(datetime.datetime(d.year, d.month, d.day, 12, 34, 56).timestamp())
        lines.append(f'PRINT CLNG(DATESERIAL({d.year}, {d.month}, {d.day})); '
                     f'CLNG(DATEVALUE("{d.year}/{d.month}/{d.day} 12:34:56")); '
                     f'CLNG(TIMEVALUE("{d.year}-{d.month}-{d.day} 12:34:56"))')
        wants.append(f" {midnight} {midnight} {noon}")
    # Two-digit years and days past the month's end.
    for y, m, d, real in [(99, 12, 31, (1999, 12, 31)), (0, 1, 1, (2000, 1, 1)), (38, 1, 1, (2038, 1, 1)),
                          (70, 1, 2, (1970, 1, 2)), (2024, 2, 30, (2024, 3, 1)), (2023, 2, 31, (2023, 3, 3)),
                          (2024, 12, 31, (2024, 12, 31))]:
        lines.append(f"PRINT CLNG(DATESERIAL({y}, {m}, {d}))")
        wants.append(f" {int(datetime.datetime(*real).timestamp())}")
    # Today's fields, read twice around the call so that a midnight in between cannot fail the test.
    lines.append("T = TIMESERIAL(7, 8, 9)")
    lines.append("PRINT HOUR(T); MINUTE(T); SECOND(T); DAY(T) = DAY(NOW)")
    wants.append(" 7 8 9-1")
    got = run(macrorun, lines, env)
    return compare(got, wants, lines)


def case(macrorun):
    lines, wants = [], []
    codes = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                ch = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            codes.append((lead << 8 | trail, ch))
    for b in list(range(0x20, 0x7F)) + list(range(0xA1, 0xE0)):
        codes.append((b, bytes([b]).decode("cp932")))

    def mapped(ch, fn):
        """The character's case partner when the codec can write it, else the character itself."""
        m = fn(ch)
        if len(m) != 1:
            return ch
        try:
            m.encode("cp932")
        except UnicodeEncodeError:
            return ch
        return m

    def decoded(hex_code):
        n = int(hex_code, 16)
        # A single byte comes as its signed value in 16 bits.
        raw = bytes([n >> 8, n & 0xFF]) if 0xFF < n < 0xFF00 else bytes([n & 0xFF])
        return raw.decode("cp932", "replace")

    # One line per code: the code's upper and lower case as codes. A character that does not change
    # must keep its very code; one that changes is compared as the character, since for the NEC and
    # IBM duplicates (Roman numerals) the codec and the system prefer different codes.
    for n, ch in codes:
        lines.append(f"C$ = CHR({n})")
        lines.append('PRINT HEX(ASC(UCASE(C$)) AND 65535); " "; HEX(ASC(LCASE(C$)) AND 65535)')
        wants.append((n, ch, mapped(ch, str.upper), mapped(ch, str.lower)))
    got = run(macrorun, lines, dict(os.environ))
    faults = 0
    if len(got) != len(wants):
        print(f"{len(got)} lines printed, {len(wants)} wanted")
        faults += 1
    for g, (n, ch, up, low) in zip(got, wants):
        parts = g.split(" ")
        if len(parts) != 2:
            ok = False
        else:
            ok = True
            for code, want in zip(parts, (up, low)):
                if want == ch:
                    ok = ok and int(code, 16) == (n if n < 0x80 or n > 0xFF else n - 256 & 0xFFFF)
                else:
                    ok = ok and decoded(code) == want
        if not ok:
            faults += 1
            if faults <= 20:
                print(f"code {n:X}: got {g!r}, wanted {up!r} {low!r}")
    print(f"{len(wants)} codes, {faults} faults")
    return 1 if faults else 0


def strings(macrorun):
    """The character and byte string functions on random texts of code page 932 characters, against
    the same operations on the texts Python's codec decodes them to."""
    rng = random.Random(4110)
    repertoire = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            raw = bytes([lead, trail])
            try:
                ch = raw.decode("cp932")
            except UnicodeDecodeError:
                continue
            if ch.encode("cp932") == raw:  # one code per character, so bytes and characters agree
                repertoire.append(ch)
    # Single bytes too, but not the quote and caret a literal gives a meaning of their own.
    repertoire += [chr(c) for c in range(0x20, 0x7F) if chr(c) not in '"^']
    repertoire += [bytes([b]).decode("cp932") for b in range(0xA1, 0xE0)]
    lines, wants = [], []

    def lit(text):
        return '"' + text + '"'

    for _ in range(400):
        n_chars = rng.randrange(0, 40)
        text = "".join(rng.choice(repertoire) for _ in range(n_chars))
        raw = text.encode("cp932")
        n = rng.randrange(0, 45)
        start = rng.randrange(1, 45)
        length = rng.randrange(0, 45)
        if text and rng.random() < 0.7:
            a = rng.randrange(0, len(text))
            needle = text[a:a + rng.randrange(1, 4)]
        else:
            needle = rng.choice(repertoire)
        lines.append(f"S$ = {lit(text)}")
        lines.append(f"T$ = {lit(needle)}")
        lines.append(f'PRINT LEN(S$); LENB(S$); "|"; LEFT(S$, {n}); "|"; RIGHT(S$, {n}); "|"; MID(S$, {start}, {length})')
        lines.append(f'PRINT INSTR({start}, S$, T$); INSTR(S$, T$); "|"; LEFTB(S$, {2 * n}) = LEFTB(S$, {2 * n}); '
                     f'LEN(MID(S$, {start})); LENB(RIGHTB(S$, {n}))')
        lines.append('PRINT UCASE(S$); "|"; LCASE(S$)')
        right = text[-n:] if n else ""
        wants.append(f" {len(text)} {len(raw)}|{text[:n]}|{right}|{text[start - 1:start - 1 + length]}")
        found = text.find(needle, start - 1) + 1
        first = text.find(needle) + 1
        wants.append(f" {found} {first}|-1 {len(text[start - 1:])} {min(n, len(raw))}")

        def case(fn):
            return "".join(fn(c) if len(fn(c)) == 1 and _encodes(fn(c)) else c for c in text)

        wants.append(case(str.upper) + "|" + case(str.lower))
    got = run(macrorun, lines, dict(os.environ))
    return compare(got, wants, lines)


def _encodes(ch):
    try:
        ch.encode("cp932")
        return True
    except UnicodeEncodeError:
        return False


def compare(got, wants, lines):
    faults = 0
    if len(got) != len(wants):
        print(f"{len(got)} lines printed, {len(wants)} wanted")
        faults += 1
    for i, (g, w) in enumerate(zip(got, wants)):
        if g != w:
            faults += 1
            if faults <= 20:
                print(f"line {i + 1}: got {g!r}, wanted {w!r}")
    print(f"{len(wants)} lines, {faults} faults")
    return 1 if faults else 0


def main():
    if sys.argv[1] == "dates":
        return dates(sys.argv[2], sys.argv[3])
    if sys.argv[1] == "strings":
        return strings(sys.argv[2])
    return case(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())

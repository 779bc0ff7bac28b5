#!/usr/bin/python3
"""Fuzz-style: flats made from frames with generated odd headers are valid
FITS files.

    odd_header_flats_test.py SKYFLAT [COUNT] [SEED]

Each generated frame has the cards the reader needs (BITPIX = -32, NAXIS1,
NAXIS2) somewhere among cards drawn from a pool of usual and odd ones: the
mandatory cards missing, out of order or repeated; NUL, tab and 8-bit bytes;
lower-case or malformed keywords; values that do not parse; reserved
keywords with values of the wrong kind; keywords of tables, extensions and
random groups; stray CONTINUE cards; text after END. `skyflat make` makes a
flat of each; every flat must open in astropy with verify('exception') and
pass fitsverify with no error (warnings allowed). Without astropy or
fitsverify the test reports itself skipped (exit status 77).
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
WIDTH, HEIGHT = 4, 3


def card(text):
    if isinstance(text, str):
        text = text.encode("latin-1")
    return text.ljust(80)[:80]


def value(key, text):
    return card(f"{key:<8}= {text:>20}")


def free(key, text):
    return card(f"{key:<8}= {text}")


USUAL = [
    lambda r: free("OBJECT", "'M 42'"), lambda r: value("EXPTIME", f"{r.uniform(1, 300):.3f}"),
    lambda r: free("DATE-OBS", "'2024-02-03T01:02:03.5'"), lambda r: value("CCD-TEMP", "-10.5"),
    lambda r: free("INSTRUME", "'ATIK 314L'"), lambda r: card("COMMENT made by a camera"),
    lambda r: card("HISTORY dark subtracted"), lambda r: card(""), lambda r: value("EXTEND", "T"),
    lambda r: free("CTYPE1", "'RA---TAN'"), lambda r: value("CRPIX1", "2.5"), lambda r: value("XBINNING", "1"),
    lambda r: free("ENDTIME", "'03:00:00'"), lambda r: free("END-OBS", "'2024-02-03'"),
    lambda r: value("BZERO", "32768"), lambda r: value("BSCALE", "1.0"), lambda r: value("BLANK", "-1"),
    lambda r: free("CHECKSUM", "'abcdefghijklmnop'"), lambda r: value("NAXIS3", "1"),
    lambda r: card("HIERARCH ESO DET CHIP = 1"), lambda r: free("LONGSTR", "'first part&'") + card("CONTINUE  'rest'"),
    lambda r: value("SKYLEVEL", "1.5E3 / in ADU"), lambda r: free("FILTER", "'it''s red'"),
    lambda r: free("DATE", "'03/02/24'"), lambda r: value("CRPIX3", "1.0"), lambda r: value("PC1_2", "0.5"),
    lambda r: free("RADESYS", "'ICRS'"), lambda r: value("EQUINOX", "2000.0"), lambda r: value("OFFSET", "(1, 2)"),
]

ODD = [
    lambda r: value("bzero", "100"), lambda r: value("exptime", "30"), lambda r: card("FO O    =                    1"),
    lambda r: card("KEY*    =                    1"), lambda r: free("FOO", "'unclosed"),
    lambda r: free("FOO", "bar baz"), lambda r: value("EXPO", "1e5"), lambda r: value("BUNIT", "12"),
    lambda r: free("EQUINOX", "'2000'"), lambda r: value("EXTEND", "12"), lambda r: free("DATE-OBS", "'yesterday'"),
    lambda r: value("DATE", "20240101"), lambda r: free("RADESYS", "'J2000'"), lambda r: free("SPECSYS", "'here'"),
    lambda r: value("CRPIX3", "1.0"), lambda r: free("CTYPE4", "'FREQ'"), lambda r: value("PCOUNT", "0"),
    lambda r: value("GCOUNT", "1"), lambda r: free("XTENSION", "'IMAGE'"), lambda r: value("TFIELDS", "1"),
    lambda r: value("GROUPS", "T"), lambda r: free("TTYPE1", "'X'"), lambda r: value("THEAP", "5"),
    lambda r: card("CONTINUE  'stray'"), lambda r: free("EXTNAME", "5"), lambda r: free("DATAMAX", "'big'"),
    lambda r: value("SIMPLE", "F"), lambda r: free("SIMPLE", "T"), lambda r: value("NAXIS", "3"),
    lambda r: free("EPOCH", "'J2000'"), lambda r: free("DATE-LOC", "'Tuesday'"), lambda r: free("ORIGIN", "5"), lambda r: free("OBJECT", "= 'x'"),
    lambda r: card(bytes(r.randrange(256) for _ in range(80))),
    lambda r: card(bytes(r.randrange(32, 127) for _ in range(80))),
    # A well-formed keyword and a value field of random text, often numbers,
    # quotes and slashes: the value grammar against astropy's and fitsverify's.
    lambda r: card(f"{''.join(r.choice('ABCXYZ09-_') for _ in range(r.randrange(1, 9))):<8}= "
                   + "".join(r.choice("0123456789+-.EeDd '/TF()&, x") for _ in range(r.randrange(0, 30)))),
    lambda r: card(b"COMMENT with a NUL \x00, a tab \t and caf\xe9"),
    lambda r: card(b"OBJECT  = 'Lumi\xe8re' / 8-bit text"),
    lambda r: card("HIERARCH ESO OBS = 'unclosed"), lambda r: card("HIERARCH A B = 1e5"),
]


def odd_frame(r):
    cards = [r.choice(USUAL)(r) if r.random() < 0.5 else r.choice(ODD)(r) for _ in range(r.randrange(0, 12))]
    needed = [value("BITPIX", r.choice(["-32", "-32.0"])), value("NAXIS1", str(WIDTH)), value("NAXIS2", str(HEIGHT))]
    if r.random() < 0.6:
        needed.insert(0, value("SIMPLE", "T"))
    if r.random() < 0.6:
        needed.insert(1, value("NAXIS", "2"))
    if r.random() < 0.5:
        r.shuffle(needed)
    for c in needed:
        cards.insert(r.randrange(len(cards) + 1), c)
    end = card("END") if r.random() < 0.7 else card("END     " + "".join(r.choice("abc /=") for _ in range(20)))
    head = b"".join(cards) + end
    head += b" " * (-len(head) % 2880)
    data = b"".join(struct.pack(">f", 100.0 + i) for i in range(WIDTH * HEIGHT))
    return head + data


def main():
    skyflat = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    try:
        from astropy.io import fits
    except ImportError:
        print("SKIP: astropy is not installed")
        return SKIP
    fitsverify = shutil.which("fitsverify")
    if fitsverify is None:
        print("SKIP: fitsverify is not installed")
        return SKIP

    r = random.Random(seed)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="skyflat-odd-header-") as root:
        flats = []
        for i in range(count):
            frame = os.path.join(root, f"frame{i:03}.fit")
            with open(frame, "wb") as f:
                f.write(odd_frame(r))
            flat = os.path.join(root, f"flat{i:03}.fit")
            done = subprocess.run([skyflat, "make", "--quiet", "--output", flat, frame], capture_output=True)
            if done.returncode != 0:
                failures += 1
                print(f"FAIL  {frame}: skyflat make: {done.stderr.decode(errors='replace').strip()}")
                continue
            flats.append((frame, flat))

        for frame, flat in flats:
            problems = []
            try:
                with fits.open(flat) as hdus:
                    hdus.verify("exception")
                    if hdus[0].data.shape != (HEIGHT, WIDTH):
                        problems.append(f"astropy reads a shape of {hdus[0].data.shape}")
            except Exception as e:  # whatever astropy raises is the failure
                problems.append("astropy: " + " ".join(str(e).split())[:300])
            done = subprocess.run([fitsverify, "-q", flat], capture_output=True, text=True)
            errors = re.search(r"(\d+) errors", done.stdout)
            if "verification OK" not in done.stdout and (errors is None or errors.group(1) != "0"):
                full = subprocess.run([fitsverify, "-e", flat], capture_output=True, text=True).stdout
                lines = [" ".join(ln.split()) for ln in full.splitlines() if "*** Error" in ln]
                problems.append("fitsverify: " + " | ".join(lines)[:400])
            if problems:
                failures += 1
                with open(frame, "rb") as f:
                    raw = f.read()
                head = raw[:raw.index(b"END     ") + 80] if b"END     " in raw else raw[:2880]
                print(f"FAIL  {os.path.basename(frame)}: " + "; ".join(problems))
                for k in range(0, len(head), 80):
                    print("      " + head[k:k + 80].decode("latin-1").rstrip().encode("unicode_escape").decode())
    print(f"{count} generated headers, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: a few small frames, valid and
broken, and a few value fields. Run it again after changing a seed here:

    /usr/bin/python3 fuzz/make_seed_corpus.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def card(text):
    return text.ljust(80)[:80].encode("latin-1")


def value_card(key, value):
    return card(f"{key:<8}= {value:>20}")


def frame(width, height, pixels=None, cards=None, end_at=None, pad=True, data=None):
    """A frame of big-endian 32-bit reals; `cards` replaces the usual ones."""
    head = cards if cards is not None else [
        card("SIMPLE  =                    T"), value_card("BITPIX", "-32"),
        value_card("NAXIS", "2"), value_card("NAXIS1", str(width)),
        value_card("NAXIS2", str(height))]
    head = list(head)
    if end_at is not None:
        while len(head) < end_at - 1:
            head.append(card("COMMENT filler"))
    head.append(card("END"))
    out = b"".join(head)
    if pad:
        out += b" " * (-len(out) % 2880)
    if data is None:
        values = pixels if pixels is not None else [1000.0 + i for i in range(width * height)]
        data = b"".join(struct.pack(">f", v) for v in values)
    return out + data


FRAMES = {
    "valid_2x2": frame(2, 2, [1.0, 2.0, 3.0, 4.0]),
    "valid_4x3_end36": frame(4, 3, end_at=36),
    "valid_3x2_end37": frame(3, 2, end_at=37),
    "valid_zero_bytes": frame(2, 1, data=bytes(8)),
    "valid_bzero_bscale": frame(2, 2, cards=[
        value_card("BITPIX", "-3.2E1"), value_card("NAXIS1", "2"), value_card("NAXIS2", "2"),
        value_card("BZERO", "1000"), value_card("BSCALE", "2D0")]),
    "bitpix_16": frame(2, 2, cards=[value_card("BITPIX", "16"), value_card("NAXIS1", "2"),
                                     value_card("NAXIS2", "2")]),
    "naxis1_649": frame(649, 1, data=b""),
    "no_naxis2": frame(1, 1, cards=[value_card("BITPIX", "-32"), value_card("NAXIS1", "100")]),
    "lower_case_bitpix": frame(1, 1, cards=[value_card("bitpix", "-32"), value_card("NAXIS1", "1"),
                                             value_card("NAXIS2", "1")]),
    "data_short": frame(2, 2, data=bytes(15)),
    "nan_pixel": frame(2, 1, data=bytes.fromhex("7fc00000 3f800000")),
    "no_end": b"".join(value_card("BITPIX", "-32") for _ in range(5)),
    "card_79_bytes": card("END")[:79],
}

VALUES = {
    "int": b"                 -32",
    "real_e": b"  -3.2E1 / comment",
    "real_d": b"1.5D+03",
    "blanks_inside": b" 6 4\t8\n",
    "huge": b"1e30",
    "overflow": b"1E400",
    "underflow": b"-1e-400",
    "point_only": b".",
    "lead_point": b"+.5e-3",
    "garbage": b"'T'  xyz",
    "exponent_no_digits": b"12E+",
}


def main():
    for folder, seeds in (("frame", FRAMES), ("value", VALUES)):
        out = HERE / "corpus" / folder
        out.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (out / name).write_bytes(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUTDIR/<target>/ (nothing binary is
kept in the repository). Usage: make_seeds.py OUTDIR"""
import os
import struct
import sys


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", size) + body + pad


def fmt(channels, rate, bits, tag=1, extensible=False):
    align = channels * (bits // 8)
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * align, align, bits)
    if extensible:
        body += struct.pack("<HHI", 22, bits, 0x3F) + struct.pack("<I", tag) + bytes.fromhex("000010008000" "00aa00389b71")
    return chunk(b"fmt ", body)


def riff(chunks, marker=b"RIFF", size=None):
    body = b"WAVE" + b"".join(chunks)
    return marker + struct.pack("<I", len(body) if size is None else size) + body


class Bits:
    """Big-endian bit writer, as FLAC packs its fields."""
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def signed(self, value, width):
        self.put(value & ((1 << width) - 1), width)

    def rice(self, value, k):
        u = 2 * value if value >= 0 else -2 * value - 1
        self.bits += [0] * (u >> k) + [1]
        self.put(u & ((1 << k) - 1), k)

    def bytes(self):
        self.bits += [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def crc(data, poly, width):
    top, mask, r = 1 << (width - 1), (1 << width) - 1, 0
    for byte in data:
        r ^= byte << (width - 8)
        for _ in range(8):
            r = ((r << 1) ^ poly) & mask if r & top else (r << 1) & mask
    return r


def flac_subframe(b, kind, samples, bits):
    """One channel of a frame: CONSTANT, VERBATIM or FIXED order 2 with one Rice partition."""
    if kind == "constant":
        b.put(0b00000000, 8)
        b.signed(samples[0], bits)
    elif kind == "verbatim":
        b.put(0b00000010, 8)
        for v in samples:
            b.signed(v, bits)
    else:
        b.put(0b00010100, 8)
        for v in samples[:2]:
            b.signed(v, bits)
        b.put(0, 2)  # Rice, 4-bit parameters
        b.put(0, 4)  # partition order 0
        k = min(bits - 5, 14)  # short unary parts; 15 would mean unencoded residuals
        b.put(k, 4)
        for i in range(2, len(samples)):
            b.rice(samples[i] - 2 * samples[i - 1] + samples[i - 2], k)


def flac(rate, bits, channels, kinds, block=16, total=None, side=False):
    """A FLAC stream of len(kinds) frames of `block` samples; total=0 writes an unknown
    length, side=True codes a stereo frame as left and side."""
    frames = []
    for n, kind in enumerate(kinds):
        chans = [[((i * 37 + c * 11 + n * 5) % 64 - 32) * (1 << (bits - 7)) // 2 for i in range(block)]
                 for c in range(channels)]
        if kind == "constant":
            chans = [[c[0]] * block for c in chans]
        h = Bits()
        h.put(0b11111111111110, 14)
        h.put(0, 2)
        h.put(0b0110, 4)  # block size - 1 in 8 bits after the frame number
        h.put(0, 4)  # the rate of STREAMINFO
        h.put(0b1000 if side else channels - 1, 4)
        h.put({8: 0b001, 16: 0b100, 24: 0b110}[bits], 3)
        h.put(0, 1)
        h.put(n, 8)  # frame number, UTF-8 coded (below 128: one byte)
        h.put(block - 1, 8)
        head = h.bytes()
        b = Bits()
        b.bits = [int(x) for byte in head + bytes([crc(head, 0x07, 8)]) for x in format(byte, "08b")]
        if side:
            flac_subframe(b, kind, chans[0], bits)
            flac_subframe(b, kind, [l - r for l, r in zip(chans[0], chans[1])], bits + 1)
        else:
            for c in chans:
                flac_subframe(b, kind, c, bits)
        body = b.bytes()
        frames.append(body + struct.pack(">H", crc(body, 0x8005, 16)))
    count = block * len(kinds) if total is None else total
    info = Bits()
    info.put(block, 16)
    info.put(block, 16)
    info.put(0, 24)
    info.put(0, 24)
    info.put(rate, 20)
    info.put(channels - 1, 3)
    info.put(bits - 1, 5)
    info.put(count, 36)
    info.put(0, 128)  # no MD5 signature
    streaminfo = info.bytes()
    return b"fLaC" + bytes([0x80]) + struct.pack(">I", len(streaminfo))[1:] + streaminfo + b"".join(frames)


def wav_seeds():
    pcm = bytes(range(64))
    ds64 = chunk(b"ds64", struct.pack("<QQQI", 0xFFFFFFFF, 6 * 3 * 48000 * 7800, 48000 * 7800, 0))
    return {
        "canonical": riff([fmt(2, 44100, 16), chunk(b"data", pcm)]),
        "mono8": riff([fmt(1, 8000, 8), chunk(b"data", pcm[:33])]),
        "float_fact": riff([fmt(2, 48000, 32, tag=3), chunk(b"fact", struct.pack("<I", 8)), chunk(b"data", pcm)]),
        "extensible": riff([fmt(6, 48000, 24, extensible=True), chunk(b"data", pcm[:36])]),
        "junk_bext_list_first": riff([chunk(b"JUNK", b"\0" * 28), chunk(b"bext", b"x" * 3), chunk(b"LIST", b"INFOabcd"),
                                      fmt(6, 48000, 24), chunk(b"data", pcm[:36])]),
        "data_first": riff([chunk(b"data", pcm), fmt(2, 44100, 16)]),
        "rf64": riff([ds64, fmt(6, 48000, 24), chunk(b"data", pcm[:36], size=0xFFFFFFFF)], marker=b"RF64",
                     size=0xFFFFFFFF),
        "bw64": riff([ds64, fmt(6, 48000, 24), chunk(b"data", pcm[:36], size=0xFFFFFFFF)], marker=b"BW64",
                     size=0xFFFFFFFF),
        # A ds64 data size no position can pass, before the format: once a signed overflow.
        "bw64_huge_data_first": riff([chunk(b"ds64", struct.pack("<QQQI", 0xFFFFFFFF, 2**63 - 1, 0, 0)),
                                      chunk(b"data", pcm[:8], size=0xFFFFFFFF), fmt(2, 44100, 16)],
                                     marker=b"BW64", size=0xFFFFFFFF),
        "streamed_ff": riff([fmt(2, 44100, 16), chunk(b"data", pcm, size=0xFFFFFFFF)], size=0xFFFFFFFF),
        "streamed_zero": riff([fmt(2, 44100, 16), chunk(b"data", pcm, size=0)], size=0),
        "short": riff([fmt(2, 44100, 16)])[:30],
    }


def track_seeds():
    pcm = bytes((i * 73 + 11) % 256 for i in range(96))
    seeds = {name: wav for name, wav in wav_seeds().items() if name != "short"}
    seeds.update({
        "u8": riff([fmt(1, 8000, 8), chunk(b"data", pcm[:17])]),
        "float64": riff([fmt(1, 48000, 64, tag=3), chunk(b"fact", struct.pack("<I", 12)), chunk(b"data", pcm)]),
        "float_extensible": riff([fmt(2, 48000, 32, tag=3, extensible=True), chunk(b"data", pcm[:64])]),
        "pcm32": riff([fmt(2, 44100, 32), chunk(b"data", pcm[:64])]),
        "alaw": riff([fmt(1, 8000, 8, tag=6), chunk(b"data", pcm[:16])]),
        "nine_channels": riff([fmt(9, 48000, 16), chunk(b"data", pcm[:72])]),
        "rf64_sized": riff([chunk(b"ds64", struct.pack("<QQQI", 4 + 8 + 36 + 8 + 48, 48, 8, 0)), fmt(2, 48000, 24),
                            chunk(b"data", pcm[:48], size=0xFFFFFFFF)], marker=b"RF64", size=0xFFFFFFFF),
        "flac16_stereo": flac(44100, 16, 2, ["verbatim", "fixed", "constant"]),
        "flac24_six": flac(48000, 24, 6, ["fixed", "verbatim"]),
        "flac8_mono": flac(8000, 8, 1, ["constant", "fixed"]),
        "flac24_side": flac(44100, 24, 2, ["fixed", "verbatim"], side=True),
        # A stream whose header gives no length, as a FLAC written to a pipe has.
        "flac_unknown_length": flac(48000, 16, 2, ["fixed", "fixed"], total=0),
    })
    return seeds


def cutlist_seeds():
    def fwc(entries, count=None, word=1):
        n = len(entries) if count is None else count
        return struct.pack("<ii", word, n) + b"".join(struct.pack("<iii", *e) for e in entries)
    return {
        "example": fwc([(1, 10, 60), (501, 520, 650)]),
        "empty": fwc([]),
        "negative": fwc([], count=-5),
        "short_record": fwc([(1, 2, 3)], count=2)[:-4],
        "more_bytes": fwc([(7, 8, 9)]) + b"trailing",
        "huge_count": fwc([(1, 2, 3)], count=0x7FFFFFFF),
    }


def script_seeds():
    return {
        "merge": (
            "# a merge script\r\n"
            "cut = WavSource(\"cut.wav\")\r\n"
            "uncut = WavSource(\"uncut.wav\")\r\n"
            "v = DirectShowSource(\"uncut.avi\", audio=false)\r\n"
            "a = Trim(AudioDub(BlankClip(length=25, fps=25), cut), 0, 10) ++ "
            "Trim(AudioDub(BlankClip(length=25, fps=25), uncut), 11, 20)\r\n"
            "AudioDub(v, a).DelayAudio(0.080)\r\n"),
        "convert": "WavSource(\"in.wav\").ConvertToMono().ResampleAudio(44100)"
                   ".TimeStretch(tempo=(100.0*25.0)/23.976).ConvertAudioTo16bit()",
        "video": "DirectShowSource(\"x.avi\").DelayAudio(0.080)",
        "display": "AviSource(\"x.avi\", audio=false).ConvertToRGB24()",
        "splices": "a = Tone(1, 440, 8000, 1)\nb = Tone(0.5, 220, 8000, 1)\na + b ++ a\nAlignedSplice(a, b, a)",
        "blank": "BlankClip(length=10, width=16, height=16, fps=24000, fps_denominator=1001, audio_rate=8000)",
        "values": "x = 1 + 2 * 3 % 4 / 5 - -6\ny = x > 3 ? \"s\" + \"t\" : \"u\"\nz = !(x == 7) || y != \"a\" && true\n"
                  "Tone(length=0.1).Trim(0, 1)",
        "comments": "/* c */ [* n [* e *] *] Tone(length=0.1, \\\n type=\"Noise\") # end\n__END__ junk",
        "eval_import": "Eval(\"Tone(length=0.1)\")\nImport(\"x.avs\")\nlast",
        "strings": "s = \"\"\"a \"quoted\" text\"\"\"\nt = $ff + 0.5\nTone(length=0.1, frequency=t)",
        "stretch": "Tone(length=0.05, samplerate=8000, channels=6).TimeStretch(tempo=10, rate=1000, pitch=100)",
    }


def splices_seeds():
    head = ("# Erstellt vom Framewright am: 18 Dec 2026 / 13:38:59\r\n\r\n"
            "cut=AudioDub(BlankClip(length=5466528, fps=74925), WAVSource(\"/d/cut.wav\"))\r\n"
            "uncut=AudioDub(BlankClip(length=6750000, fps=74925), WAVSource(\"/d/uncut.wav\"))\r\n")
    tail = "AudioDub(DirectShowSource(\"/d/uncut.mkv\"), clip)\r\n"
    return {
        "plain": head + "clip=Trim(uncut, 0, 151407)\r\nclip=clip+Trim(cut, 0, 1453544)\r\n"
                 "clip=clip+Trim(uncut, 1604953, 1891392)\r\nclip=clip+Trim(cut, 1453545, 5466527)\r\n"
                 "clip=clip+Trim(uncut, 6695728, 6749999)\r\n" + tail,
        "crossfaded": head + "clip=Trim(uncut, 0, 151407)\r\n"
                      "clip=FadeSplice(clip, Trim(cut, 0, 1453544), uncut, 151408, cut, 0, 749)\r\n"
                      "clip=FadeSplice(clip, Trim(uncut, 1604953, 1891392), cut, 1453545, uncut, 1604953, 749)\r\n"
                      + tail,
        "odd_trims": head.replace("\r\n", "\n") + "clip=Trim(cut, -5, 0)\nclip=clip+Trim(uncut, 10, 3)\n" + tail,
    }


def main():
    out = sys.argv[1]
    for target, seeds in (("fuzz_wavinfo", wav_seeds()), ("fuzz_cutlist", cutlist_seeds()),
                          ("fuzz_script", script_seeds()), ("fuzz_splices", splices_seeds()),
                          ("fuzz_tracksamples", track_seeds())):
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)


if __name__ == "__main__":
    main()

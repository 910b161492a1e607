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
                          ("fuzz_script", script_seeds()), ("fuzz_splices", splices_seeds())):
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)


if __name__ == "__main__":
    main()

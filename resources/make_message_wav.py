#!/usr/bin/env python3
"""Writes message.wav, the built-in new-message sound: a two-tone chime.

Two soft bell tones (E6 then B5, a falling fourth), each a sine with a few
quiet overtones and an exponential decay, 16-bit PCM mono at 22050 Hz.
Deterministic: running it again gives the same bytes.

    python3 resources/make_message_wav.py resources/message.wav
"""

import math
import struct
import sys

RATE = 22050
PEAK = 0.55  # of full scale, leaving headroom for the overtones


def tone(freq, seconds, decay):
    """One bell-like tone: fundamental plus two overtones, 5 ms attack."""
    count = int(RATE * seconds)
    attack = int(RATE * 0.005)
    out = []
    for i in range(count):
        t = i / RATE
        env = math.exp(-t * decay)
        if i < attack:
            env *= i / attack
        value = (math.sin(2 * math.pi * freq * t)
                 + 0.30 * math.sin(2 * math.pi * 2 * freq * t) * math.exp(-t * decay * 1.5)
                 + 0.12 * math.sin(2 * math.pi * 3 * freq * t) * math.exp(-t * decay * 2.5))
        out.append(value * env / 1.42)
    return out


def chime():
    first = tone(1318.51, 0.55, 7.0)   # E6
    second = tone(987.77, 0.75, 5.0)   # B5
    offset = int(RATE * 0.16)          # the second tone starts under the first
    mix = [0.0] * max(len(first), offset + len(second))
    for i, v in enumerate(first):
        mix[i] += v
    for i, v in enumerate(second):
        mix[offset + i] += v
    # Fade the last 20 ms to silence so the end never clicks.
    fade = int(RATE * 0.02)
    for i in range(fade):
        mix[len(mix) - fade + i] *= 1 - (i + 1) / fade
    return mix


def wav_bytes(samples):
    data = b"".join(
        struct.pack("<h", max(-32767, min(32767, round(s * PEAK * 32767)))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + \
        b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "message.wav"
    with open(path, "wb") as f:
        f.write(wav_bytes(chime()))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seeds of the sample pitch fuzz target (layout in sample_pitch_fuzz.cpp)."""
import math, os, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'sample_pitch')
os.makedirs(here, exist_ok=True)


def saw(hz, rate, count):
    return [2.0 * math.fmod(hz * i / rate, 1.0) - 1.0 for i in range(count)]


def seed(name, mode, rate, position, averaging, extra, samples, floats=False, short=False):
    flags = (1 if floats else 0) | (2 if short else 0)
    head = struct.pack('<iddd', mode, rate, position, averaging) + bytes([flags]) + struct.pack('<H', extra)
    if floats:
        body = b''.join(struct.pack('<f', v) for v in samples)
    else:
        body = b''.join(struct.pack('<h', max(-32768, min(32767, int(v * 16000)))) for v in samples)
    with open(os.path.join(here, name), 'wb') as f:
        f.write(head + body)


# One period (or a few) of a tone repeats over the whole sample.
seed('saw220_pitch', 2, 48000.0, 0.2, 1.0, 20000, saw(220, 48000, 2400))
seed('saw110_quick', 0, 44100.0, 0.0, 2.5, 40000, saw(110, 44100, 4009))
seed('saw55_detect_96k', 1, 96000.0, 0.5, 3.0, 60000, saw(55, 96000, 1746 * 2))
seed('sine_floats', 2, 48000.0, 1.0, 1.0, 16000, [math.sin(2 * math.pi * 330 * i / 48000) for i in range(1600)], True)
seed('nan_inf_floats', 0, float('nan'), float('inf'), float('nan'), 100, [float('nan'), float('inf'), -1.0, 1.0], True)
seed('rate_below_one', 2, 0.5, 0.0, 1.0, 10000, saw(0.1, 0.5, 64))
seed('huge_rate', 1, 1e9, -3.0, 1e300, 65535, saw(1000, 1e6, 3000))
seed('too_short', 2, 48000.0, 0.2, 1.0, 4000, saw(220, 48000, 400), short=True)
seed('pitch_above_third', 0, 80.0, 0.0, 4.0, 20000, saw(30, 80, 8))
seed('unknown_mode', 7, 48000.0, 0.3, 0.5, 9000, saw(440, 48000, 1200))
seed('silence', 2, 48000.0, 0.2, 1.0, 8000, [0.0] * 16)

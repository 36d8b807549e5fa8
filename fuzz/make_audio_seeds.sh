#!/usr/bin/env bash
# Makes the seed files of the audio fuzz targets with sox, flac and lame.
# Usage: fuzz/make_audio_seeds.sh   (from anywhere; writes into fuzz/corpus/)
set -euo pipefail
c="$(dirname "$0")/corpus"
mkdir -p "$c/wav" "$c/aiff" "$c/zaf" "$c/flac" "$c/mp3"
tone() { sox -q -n -r "$1" "${@:3}" "$2" synth 0.004 sine 440 sine 660 sine 880 gain -3; }
tone 8000 "$c/wav/u8_mono.wav" -b 8 -c 1
tone 8000 "$c/wav/s16_stereo.wav" -b 16 -c 2
tone 8000 "$c/wav/s24_three.wav" -b 24 -c 3
tone 8000 "$c/wav/f32_stereo.wav" -e floating-point -b 32 -c 2
tone 8000 "$c/wav/f64_mono.wav" -e floating-point -b 64 -c 1
python3 - "$c/wav/chunks.wav" <<'PY'
import struct, sys
def chunk(i, d): return i + struct.pack('<I', len(d)) + d + (b'\0' if len(d) & 1 else b'')
smpl = struct.pack('<9I', 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, 4, 20, 0, 0)
body = (chunk(b'fmt ', struct.pack('<HHIIHH', 1, 1, 44100, 88200, 2, 16)) + chunk(b'LIST', b'INFOabc') +
        chunk(b'data', struct.pack('<24h', *range(-12000, 12000, 1000))) + chunk(b'smpl', smpl) +
        chunk(b'inst', bytes([60, 0, 0, 0, 127, 1, 127])))
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WAVE' + body)
PY
tone 8000 "$c/aiff/s16_stereo.aiff" -b 16 -c 2
tone 8000 "$c/aiff/s8_mono.aiff" -b 8 -c 1
tone 8000 "$c/aiff/f32_mono.aifc" -e floating-point -b 32 -c 1
tone 8000 "$c/aiff/f64_mono.aifc" -e floating-point -b 64 -c 1
tone 8000 "$c/aiff/s16_mono.aifc" -b 16 -c 1
# AIFC compressions sox does not write: decoded ones, and ones the reader refuses.
python3 - "$c/aiff" <<'PY'
import math, struct, sys
def chunk(i, d): return i + struct.pack('>I', len(d)) + d + (b'\0' if len(d) & 1 else b'')
def aifc(name, compression, channels, bits, samples):
    frames = len(samples) // (channels * ((bits + 7) // 8))
    rate = b'\x40\x0b\xfa\x00' + bytes(6)  # 8000 Hz
    comm = struct.pack('>hIh', channels, frames, bits) + rate + compression + b'\x04none\0'
    body = b'AIFC' + chunk(b'FVER', bytes.fromhex('a2805140')) + chunk(b'COMM', comm) + chunk(b'SSND', bytes(8) + samples)
    open(sys.argv[1] + '/' + name, 'wb').write(b'FORM' + struct.pack('>I', len(body)) + body)
wave = [math.sin(i * 0.35) * 0.7 for i in range(32)]
aifc('sowt_stereo.aifc', b'sowt', 2, 16, b''.join(struct.pack('<hh', int(v * 32767), int(-v * 32767)) for v in wave))
aifc('raw_mono.aifc', b'raw ', 1, 8, bytes(int(v * 127) + 128 for v in wave))
aifc('in24_mono.aifc', b'in24', 1, 24, b''.join(struct.pack('>i', int(v * 8388607))[1:] for v in wave))
aifc('42n1_mono.aifc', b'42n1', 1, 24, b''.join(struct.pack('<i', int(v * 8388607))[:3] for v in wave))
aifc('ulaw_mono.aifc', b'ulaw', 1, 8, bytes((int(v * 127) + 128) ^ 0xFF for v in wave))
aifc('alaw_stereo.aifc', b'alaw', 2, 16, bytes((int(v * 127) + 128) ^ 0x55 for v in wave))
PY
python3 - "$c/zaf/stereo.zaf" <<'PY'
import struct, sys
h = b'ZAF1' + bytes(32) + struct.pack('<iiif', 44100, 2, 16, 0.5) + bytes(8)
open(sys.argv[1], 'wb').write(h + struct.pack('<32i', *[(i * 123456789) % 2147483647 - 1073741823 for i in range(32)]))
PY
tone 8000 "$c/flac/rate_8000.flac" -b 16 -c 1  # refused for its rate
for spec in "8 1" "16 2" "24 3"; do
  set -- $spec
  tone 11000 "$c/flac/s$1_$2ch.flac" -b "$1" -c "$2"
done
sox -q -n -r 44100 -b 16 -c 2 /tmp/kv_seed.wav synth 0.1 sine 440 sine 660
lame -t --quiet --cbr -b 96 --resample 44.1 /tmp/kv_seed.wav "$c/mp3/sine_stereo.mp3"
sox -q -n -r 22050 -b 16 -c 1 /tmp/kv_seed.wav synth 0.1 sine 440
lame -t --quiet --cbr -b 32 --resample 22.05 /tmp/kv_seed.wav "$c/mp3/sine_mono.mp3"
rm -f /tmp/kv_seed.wav

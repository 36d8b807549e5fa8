#!/usr/bin/env bash
# Runs kvtool as a user would: each command on real files, checked against the
# system's own tools where one exists. Usage: kvtool_test.sh KVTOOL
set -euo pipefail
kv="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

head -c 300000 /dev/urandom > "$dir/data.bin"
printf 'caf\xe9 au lait\r\nsecond line\r\n' > "$dir/latin1.txt"

# md5 agrees with md5sum.
[ "$("$kv" md5 "$dir/data.bin" | tr 'A-F' 'a-f' | awk '{print $1}')" = "$(md5sum "$dir/data.bin" | awk '{print $1}')" ] \
  || fail "md5 differs from md5sum"

# Compressed streams round-trip, and the system tools read what they write.
for codec in zlib zstd; do
  "$kv" compress $codec "$dir/data.bin" "$dir/data.$codec"
  "$kv" decompress $codec "$dir/data.$codec" "$dir/back.$codec"
  cmp -s "$dir/data.bin" "$dir/back.$codec" || fail "$codec round trip"
done
zstd -q -d -c "$dir/data.zstd" | cmp -s - "$dir/data.bin" || fail "zstd tool cannot read our zstd"
bzip2 -c "$dir/data.bin" > "$dir/data.bz2"
"$kv" decompress bzip2 "$dir/data.bz2" "$dir/back.bz2"
cmp -s "$dir/data.bin" "$dir/back.bz2" || fail "bzip2 tool output not read back"
head -c 1000 "$dir/data.zstd" > "$dir/cut.zstd"
if "$kv" decompress zstd "$dir/cut.zstd" "$dir/cut.out" 2>/dev/null; then fail "cut zstd input reported as success"; fi

# A code page decodes to UTF-8.
[ "$("$kv" decode iso-8859-1 "$dir/latin1.txt" | head -n 1)" = "café au lait" ] || fail "decode iso-8859-1"

# XML and ZBX convert both ways without loss.
cat > "$dir/tree.xml" <<'XML'
<Settings Version="3">
  <Plugin name="Torvane" CheckVST3="1">first</Plugin>
  <Plugin name="Rabbeck"/>
</Settings>
XML
"$kv" xml2zbx "$dir/tree.xml" "$dir/tree.zbx"
"$kv" zbx2xml "$dir/tree.zbx" "$dir/tree2.xml"
[ "$("$kv" xmldump "$dir/tree.xml")" = "$("$kv" xmldump "$dir/tree2.xml")" ] || fail "xml -> zbx -> xml changed the tree"
"$kv" load "$dir/tree.zbx" | grep -q Torvane || fail "load of zbx"
"$kv" xmlfmt "$dir/tree.xml" "$dir/tree3.xml"
[ "$("$kv" xmldump "$dir/tree3.xml")" = "$("$kv" xmldump "$dir/tree.xml")" ] || fail "xmlfmt changed the tree"
printf '<a><b></a>' > "$dir/bad.xml"
if "$kv" xmldump "$dir/bad.xml" >/dev/null 2>&1; then fail "broken XML reported as success"; fi

# A packed folder extracts to the same files.
mkdir -p "$dir/pack/sub"
cp "$dir/data.bin" "$dir/pack/sub/data.bin"
echo hello > "$dir/pack/hello.txt"
"$kv" pack "$dir/pack" "$dir/lib.bin"
"$kv" lib-list "$dir/lib.bin" | grep -q hello.txt || fail "lib-list"
"$kv" extract "$dir/lib.bin" "$dir/out"
diff -r "$dir/pack" "$dir/out" >/dev/null || fail "pack and extract differ"

# The kernel report names every build level it can force.
"$kv" dsp-info | grep -qi level || fail "dsp-info"

# Audio files: what the loader reads, and FLAC the flac tool accepts.
if command -v sox >/dev/null && command -v flac >/dev/null; then
  sox -q -n -r 44100 -b 24 -c 2 "$dir/tone.wav" synth 0.2 sine 440 gain -6
  info=$("$kv" audio-info "$dir/tone.wav")
  echo "$info" | grep -q "kind: WAV" || fail "audio-info kind"
  echo "$info" | grep -q "channels: 2" || fail "audio-info channels"
  echo "$info" | grep -q "frames: 8820" || fail "audio-info frames"
  echo "$info" | grep -q "bits: 24" || fail "audio-info bits"
  "$kv" audio-flac "$dir/tone.wav" "$dir/tone.flac"
  flac -s -t "$dir/tone.flac" || fail "audio-flac output fails flac -t"
  "$kv" audio-info "$dir/tone.flac" | grep -q "kind: FLAC" || fail "audio-info of our FLAC"
  if "$kv" audio-info "$dir/data.bin" 2>/dev/null; then fail "audio-info of random bytes succeeded"; fi
fi

# Errors go to stderr with a non-zero exit.
if "$kv" md5 "$dir/missing" 2>/dev/null; then fail "md5 of a missing file succeeded"; fi
if "$kv" nosuchcommand 2>/dev/null; then fail "unknown command succeeded"; fi
echo "kvtool: all commands behave"

#!/usr/bin/env bash
# Runs kvtool as a user would: each command on real files, checked against the
# system's own tools where one exists. Usage: kvtool_test.sh KVTOOL
set -euo pipefail
kv="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Every command keeps to the temporary folder, also as root: the machine-wide data
# folder and the user's folders are in it (commands below may name a home of their own).
export KIVERNO_MACHINE_ROOT="$dir/machine" HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" \
  XDG_CONFIG_HOME="$dir/home/config" XDG_CACHE_HOME="$dir/home/cache"
mkdir -p "$HOME"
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
[ ! -e "$dir/cut.out" ] || fail "cut zstd input left a partial file"
echo old > "$dir/kept.out"
if "$kv" decompress zstd "$dir/cut.zstd" "$dir/kept.out" 2>/dev/null; then fail "cut zstd input reported as success"; fi
[ "$(cat "$dir/kept.out")" = old ] || fail "cut zstd input destroyed the old output"

# A full disk (here: a file-size limit) fails every writing command and keeps the old output.
printf '<a>%s</a>\n' "$(head -c 300000 /dev/zero | tr '\0' x)" > "$dir/big.xml"
for cmd in "decompress zstd $dir/data.zstd" "compress zlib $dir/data.bin" "xmlfmt $dir/big.xml"; do
  echo old > "$dir/full.out"
  # shellcheck disable=SC2086
  if (trap '' XFSZ; ulimit -f 100; exec "$kv" $cmd "$dir/full.out") 2>/dev/null; then fail "$cmd on a full disk reported as success"; fi
  [ "$(cat "$dir/full.out")" = old ] || fail "$cmd on a full disk destroyed the old output"
  [ ! -e "$dir/full.out.kiverno.~tmp" ] || fail "$cmd on a full disk left its temporary file"
done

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
check="$("$kv" xmlreadcheck 20 "$dir/tree.xml" "$dir/bad.xml")" || fail "xmlreadcheck"
echo "$check" | grep -q '^failed: Invalid file contents. Invalid closing element name. | 256 | line 1$' || fail "xmlreadcheck lost the error"
echo "$check" | grep -q '^read$' || fail "xmlreadcheck read nothing"
if echo "$check" | grep -q 'WRONG\|BROKEN'; then fail "xmlreadcheck found a damaged tree"; fi
if "$kv" xmldump "$dir/bad.xml" >/dev/null 2>&1; then fail "broken XML reported as success"; fi
cp "$dir/tree3.xml" "$dir/tree4.xml"
if "$kv" xmlfmt "$dir/bad.xml" "$dir/tree4.xml" 2>/dev/null; then fail "xmlfmt of broken XML reported as success"; fi
cmp -s "$dir/tree3.xml" "$dir/tree4.xml" || fail "xmlfmt of broken XML destroyed the old output"
"$kv" xmlfmt "$dir/tree4.xml" "$dir/tree4.xml"
cmp -s "$dir/tree3.xml" "$dir/tree4.xml" || fail "xmlfmt in place changed the text"

# A definition is laid out at the size asked for; a broken one names its file and line.
cat > "$dir/def.xml" <<'DEF'
<window id="main">
  <top><control id="title" minclientsizey="20"/></top>
  <control id="body" clientlayout="1"/>
</window>
DEF
out=$("$kv" definition "$dir/def.xml" --size 300x100)
[ "$out" = "$(printf 'main window 0,0 300x100 free\n  title control 0,0 300x20 top\n  body control 0,20 300x80 client')" ] \
  || fail "definition layout: $out"
printf '<window>\n<top>\n<control id="a"\n' > "$dir/baddef.xml"
if err=$("$kv" definition "$dir/baddef.xml" 2>&1); then fail "broken definition reported as success"; fi
case "$err" in *"baddef.xml, line 3: Invalid file contents."*) ;; *) fail "broken definition message: $err" ;; esac

# A packed folder extracts to the same files.
mkdir -p "$dir/pack/sub"
cp "$dir/data.bin" "$dir/pack/sub/data.bin"
echo hello > "$dir/pack/hello.txt"
"$kv" pack "$dir/pack" "$dir/lib.bin"
"$kv" lib-list "$dir/lib.bin" | grep -q hello.txt || fail "lib-list"
"$kv" extract "$dir/lib.bin" "$dir/out"
diff -r "$dir/pack" "$dir/out" >/dev/null || fail "pack and extract differ"

# The kernel report names every build level it can force.
"$kv" dsp-info | grep -i level >/dev/null || fail "dsp-info"

# The wide builds against the baseline, and at the forced baseline level the table
# row of the last slot names the baseline build.
"$kv" dsp-diff >/dev/null || fail "dsp-diff"
KV_DSP_LEVEL=0 "$kv" dsp-diff | grep "^ 135 .*table/baseline" >/dev/null || fail "dsp-diff at level 0"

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
  "$kv" audio-resample "$dir/tone.wav" 4410 "$dir/half.flac" || fail "audio-resample"
  "$kv" audio-info "$dir/half.flac" | grep -q "frames: 4410" || fail "audio-resample length"
  sox -q -n -r 48000 -b 16 -c 1 "$dir/saw.wav" synth 1 sawtooth 220 gain -6
  msg=$("$kv" pitch "$dir/saw.wav" --mode 0 --position 0.1 --averaging 2 --out "$dir/period.flac")
  echo "$msg" | grep -q "^Sample was analyzed successfully.$" || fail "pitch message"
  echo "$msg" | grep -q "^Detected pitch 2[12][0-9]\.[0-9]* Hz (A3" || fail "pitch detected: $msg"
  "$kv" audio-info "$dir/period.flac" | grep -q "frames: 8192" || fail "pitch period length"
  flac -s -t "$dir/period.flac" || fail "pitch period fails flac -t"
  sox -q -n -r 48000 -b 16 -c 1 "$dir/short.wav" trim 0 0.1
  if "$kv" pitch "$dir/short.wav" >"$dir/short.txt"; then fail "pitch of a short file succeeded"; fi
  grep -q "^Sample was not loaded or is too short.$" "$dir/short.txt" || fail "pitch short message"

  # The spectrogram is a PNG of the asked size, in either orientation.
  "$kv" spectrogram "$dir/tone.wav" "$dir/tone.png" --size 64x40 --floor -120 --ceiling -3 --normalize
  [ "$(head -c 8 "$dir/tone.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "spectrogram is no PNG"
  [ "$(od -An -tx1 -j16 -N8 "$dir/tone.png" | tr -d ' \n')" = 0000004000000028 ] || fail "spectrogram size"
  "$kv" spectrogram "$dir/tone.wav" "$dir/turned.png" --size 10x30 --vertical
  [ "$(od -An -tx1 -j16 -N8 "$dir/turned.png" | tr -d ' \n')" = 0000000a0000001e ] || fail "vertical spectrogram size"
  if "$kv" spectrogram "$dir/tone.wav" "$dir/bad.png" --size 0x10 2>/dev/null; then fail "spectrogram size 0 succeeded"; fi
  if "$kv" spectrogram "$dir/data.bin" "$dir/bad.png" 2>/dev/null; then fail "spectrogram of random bytes succeeded"; fi
  [ ! -e "$dir/bad.png" ] || fail "failed spectrogram left a file"
  echo old > "$dir/full.png"
  if (trap '' XFSZ; ulimit -f 4; exec "$kv" spectrogram "$dir/tone.wav" "$dir/full.png") 2>/dev/null; then
    fail "spectrogram on a full disk reported as success"
  fi
  [ "$(cat "$dir/full.png")" = old ] || fail "spectrogram on a full disk destroyed the old output"
  if ls "$dir"/*.part* >/dev/null 2>&1; then fail "spectrogram left a partial file"; fi
fi

# Errors go to stderr with a non-zero exit.
if "$kv" md5 "$dir/missing" 2>/dev/null; then fail "md5 of a missing file succeeded"; fi
if "$kv" nosuchcommand 2>/dev/null; then fail "unknown command succeeded"; fi

# The presets merge keeps the user's presets, reports its steps, and a second run changes nothing.
printf '<u><preset name="Mine" v="1"/><preset name="Lead" v="old"/></u>' > "$dir/user.presets"
printf '<p><preset name="lead" v="new"/><Directory Name="Pads"><preset name="Warm"/></Directory></p>' > "$dir/pkg.presets"
touch -d "2020-01-01 10:00:00" "$dir/user.presets"
touch -d "2024-05-01 12:00:00" "$dir/pkg.presets"
out=$("$kv" presets-merge "$dir/user.presets" "$dir/pkg.presets")
echo "$out" | grep -q "^Added presets : 2$" || fail "presets-merge report: $out"
[ -f "$dir/user.presetsbackup" ] || fail "presets-merge left no backup"
dump=$("$kv" presets-dump "$dir/user.presets")
echo "$dump" | grep -q "preset: Mine" || fail "presets-merge lost the user's preset"
echo "$dump" | grep -q "folder: Pads" || fail "presets-dump folders: $dump"
"$kv" presets-merge "$dir/user.presets" "$dir/pkg.presets" | grep -q "^Omitting because unchanged.$" \
  || fail "second presets-merge was not unchanged"
if "$kv" presets-merge "$dir/user.presets" "$dir/pkg.presets" --mode 7 2>/dev/null; then fail "bad --mode accepted"; fi

# Backup and restore of every presets file, with the user's folders inside the temporary one.
(
  export HOME="$dir/home" XDG_DATA_HOME="$dir/xdg" TMPDIR="$dir" KIVERNO_MACHINE_ROOT="$dir/machine"
  mkdir -p "$dir/xdg/Vantrosk/Prod" "$dir/home"
  printf '<p><preset name="Warm"/></p>' > "$dir/xdg/Vantrosk/Prod/zenvelope.presets"
  out=$("$kv" presets-backup "$dir/all.presetbackup")
  echo "$out" | grep -q "processed 1 preset files" || fail "presets-backup: $out"
  rm "$dir/xdg/Vantrosk/Prod/zenvelope.presets"
  out=$("$kv" presets-restore "$dir/all.presetbackup")
  echo "$out" | grep -q "^Restore has been successful, processed 1 preset files:" || fail "presets-restore: $out"
  "$kv" presets-dump "$dir/xdg/Vantrosk/Prod/zenvelope.presets" | grep -q "preset: Warm" || fail "restored file"
  if "$kv" presets-restore "$dir/latin1.txt" 2>/dev/null; then fail "presets-restore of no backup succeeded"; fi

  # A folder exported and imported back beside itself doubles; replacing keeps it.
  printf '<t><Directory Name="Pads"><preset name="Soft" info="old"/></Directory></t>' > "$dir/own.presets"
  "$kv" presets-export "$dir/own.presets" Pads "$dir/pads.zpresets"
  "$kv" presets-import "$dir/own.presets" Pads "$dir/pads.zpresets" --info "New " \
    | grep -q "^1 new presets have been added.$" || fail "presets-import add"
  [ "$("$kv" presets-dump "$dir/own.presets" | grep -c "preset: Soft")" = 2 ] || fail "presets-import did not double"
  "$kv" presets-import "$dir/own.presets" Pads "$dir/pads.zpresets" --replace \
    | grep -q "^The contents have been replaced with 1 new presets.$" || fail "presets-import replace"
  if "$kv" presets-import "$dir/own.presets" Nowhere "$dir/pads.zpresets" 2>/dev/null; then fail "missing folder"; fi
)

# Images: any reader in, PNG out; a TGA named .png still loads; PNG to PNG is stable;
# a file no reader takes fails and keeps the old output.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\30\40\377\0\0\0\0\377' > "$dir/tga.png"
[ "$("$kv" image "$dir/tga.png" "$dir/from_tga.png")" = "2 x 1" ] || fail "image of a TGA named .png"
[ "$(head -c 8 "$dir/from_tga.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "image wrote no PNG"
"$kv" image "$dir/from_tga.png" "$dir/again.png" >/dev/null
cmp -s "$dir/from_tga.png" "$dir/again.png" || fail "image PNG -> PNG changed the file"
echo old > "$dir/kept.png"
if "$kv" image "$dir/latin1.txt" "$dir/kept.png" 2>/dev/null; then fail "image of a text file succeeded"; fi
[ "$(cat "$dir/kept.png")" = old ] || fail "failed image destroyed the old output"
"$kv" imageseeds "$dir/seeds"
[ -s "$dir/seeds/image_png/rgba8.png" ] && [ -s "$dir/seeds/image_tiff/grey_lzw.tif" ] || fail "imageseeds"
"$kv" drawsheet "$dir/sheet.png" >/dev/null
[ "$(head -c 8 "$dir/sheet.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "drawsheet wrote no PNG"

# Catalogue: the same description gives the same folder; names that would leave it and
# unknown entries are refused with their line.
printf 'plugin Ostrix\nbinaries 18.01.00\ndata Ostrix 1.0 1.1\naddon Vintage Kit\n' > "$dir/cat.txt"
"$kv" catalogue "$dir/cat.txt" "$dir/cat1" >/dev/null || fail "catalogue"
"$kv" catalogue "$dir/cat.txt" "$dir/cat2" >/dev/null || fail "catalogue again"
diff -r "$dir/cat1" "$dir/cat2" >/dev/null || fail "catalogue is not the same twice"
[ -s "$dir/cat1/Data/Ostrix/Data_Ostrix_1.1.pkgm.md5" ] && [ -s "$dir/cat1/addons/Vintage_Kit.rabbeckpack" ] \
  || fail "catalogue files"
"$kv" lib-list "$dir/cat1/PKG/BINEffects/binx64/BINEffects_binx64_18.01.00.pkgm" >/dev/null || fail "catalogue package"
printf 'plugin Ostrix\nbinaries 18.01.00\ndata ../up 1.0\n' > "$dir/bad.txt"
if "$kv" catalogue "$dir/bad.txt" "$dir/bad" 2>"$dir/err.txt"; then fail "catalogue took ../up"; fi
grep -q "bad.txt:3: " "$dir/err.txt" || fail "catalogue message of ../up"
printf 'plugin Ostrix\nbinaries 1\nfrobnicate 2\n' > "$dir/bad.txt"
if "$kv" catalogue "$dir/bad.txt" "$dir/bad" 2>"$dir/err.txt"; then fail "catalogue unknown entry"; fi
grep -q "bad.txt:3: unknown" "$dir/err.txt" || fail "catalogue message of an unknown entry"

echo "kvtool: all commands behave"

# A shape prints one period: 256 phase-value lines; bad arguments fail.
[ "$("$kv" dsp-shape 0 0 | wc -l)" = 256 ] || fail "dsp-shape line count"
[ "$("$kv" dsp-shape 4 1 --cubic | sed -n 2p)" != "$("$kv" dsp-shape 0 0 | sed -n 2p)" ] || fail "dsp-shape sync"
[ "$("$kv" dsp-shape 1 0.5 | sed -n 65p)" = "$("$kv" dsp-shape 0 0 | sed -n 65p)" ] || fail "dsp-shape bend at 0.5"
if "$kv" dsp-shape 30 0 >/dev/null 2>&1; then fail "dsp-shape type 30 accepted"; fi
if "$kv" dsp-shape 1 x >/dev/null 2>&1; then fail "dsp-shape bad PARAM accepted"; fi

# guishot runs a demo window headless (its settings read from a home of its own)
# and writes the back buffer as a 320 x 200 PNG.
HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" guishot "$dir/shot.png" >/dev/null || fail "guishot"
[ "$(od -An -tx1 -j16 -N8 "$dir/shot.png" | tr -d ' \n')" = 00000140000000c8 ] || fail "guishot size"
# A window built from a definition: a label over a row of two buttons.
cat > "$dir/def.xml" <<'DEF'
<w id="demo"><vertical><label text="Plug-in folder"/><horizontal><button text="Ok"/><button text="Cancel"/></horizontal></vertical></w>
DEF
out=$(HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" guishot --definition "$dir/def.xml" "$dir/def.png") ||
  fail "guishot --definition"
case "$out" in *" frames presented") ;; *) fail "guishot --definition said: $out" ;; esac
[ -s "$dir/def.png" ] || fail "guishot --definition wrote nothing"
if "$kv" guishot --definition "$dir/missing.xml" "$dir/none.png" >/dev/null 2>&1; then
  fail "guishot --definition of a missing file succeeded"
fi
# The editors and windows in the built-in style the program carries, at scale 1.5.
for what in --siggen --envelope --presetbar --styles; do
  out=$(HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" guishot --builtin 1.5 $what "$dir/builtin.png") ||
    fail "guishot --builtin 1.5 $what"
  [ -s "$dir/builtin.png" ] || fail "guishot --builtin $what wrote nothing"
  rm -f "$dir/builtin.png"
done
HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" guishot --builtin 1 --presets "$dir/pkg.presets" "$dir/builtin.png" \
  >/dev/null || fail "guishot --builtin --presets"
if "$kv" guishot --builtin 9 --styles "$dir/none.png" >/dev/null 2>&1; then fail "guishot --builtin 9 accepted"; fi
# With a display (test.sh starts Xvfb with GLX) the same window paints through OpenGL.
if [ -n "${DISPLAY:-}" ]; then
  out=$(HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" guishot --gpu "$dir/gpu.png") || fail "guishot --gpu"
  [ "$out" = "320 x 200, OpenGL" ] || fail "guishot --gpu said: $out"
  [ "$(od -An -tx1 -j16 -N8 "$dir/gpu.png" | tr -d ' \n')" = 00000140000000c8 ] || fail "guishot --gpu size"

  # A box of ours answered by a click at the place its control map gives; a control
  # that does not show what is asked fails in time and says what it shows.
  "$kv" ask question "Install now?" >"$dir/ask.out" 2>&1 &
  ask=$!
  xfail() { kill "$ask" 2>/dev/null; fail "$@"; }
  [ "$("$kv" xwait --title Question Info)" = "Install now?" ] || xfail "xwait did not read the box's text"
  if "$kv" xclick --title Question --timeout 1 --text Yes Button1 2>"$dir/x.err"; then xfail "xclick took No for Yes"; fi
  grep -q 'it shows "No"' "$dir/x.err" || xfail "xclick said: $(cat "$dir/x.err")"
  "$kv" xclick --title Question --text Yes Button0 || xfail "xclick on Yes"
  wait "$ask" || fail "ask ended badly after the click"
  [ "$(cat "$dir/ask.out")" = Yes ] || fail "ask answered \"$(cat "$dir/ask.out")\" to the click on Yes"
  if "$kv" xwait --title Question --timeout 1 Info 2>"$dir/x.err"; then fail "xwait found a closed box"; fi
  grep -q 'no window "Question" appeared in time' "$dir/x.err" || fail "xwait said: $(cat "$dir/x.err")"
fi

# The same box on a desktop whose window manager puts each window into a frame of its
# own (openbox): the x commands find it below the frame. A display of its own, so that
# the manager disturbs no other test.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  exec 7>"$dir/display"
  Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  exec 7>&-
  wm_display=":$(head -n1 "$dir/display")"
  DISPLAY=$wm_display openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    DISPLAY=$wm_display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
  done
  wmfail() { kill "$ask" "$wm" "$xvfb" 2>/dev/null; fail "$@"; }
  # openbox names its check window before its start is done, and drops the map requests
  # of that time: a box mapped then never shows. It is asked again until it shows.
  asked=""
  for _ in 1 2 3 4 5; do
    DISPLAY=$wm_display "$kv" ask question "Install now?" >"$dir/ask.out" 2>&1 &
    ask=$!
    asked=$(DISPLAY=$wm_display "$kv" xwait --title Question --timeout 10 Info 2>/dev/null) && break
    kill "$ask" 2>/dev/null || true
    wait "$ask" 2>/dev/null || true
  done
  [ "$asked" = "Install now?" ] || wmfail "xwait found no box in a frame"
  DISPLAY=$wm_display "$kv" xcontrols --title Question | grep -q Button0 || wmfail "xcontrols found no box in a frame"
  DISPLAY=$wm_display "$kv" xclick --title Question --text Yes Button0 || wmfail "xclick on Yes in a frame"
  wait "$ask" || wmfail "ask ended badly after the click in a frame"
  [ "$(cat "$dir/ask.out")" = Yes ] || wmfail "ask answered \"$(cat "$dir/ask.out")\" in a frame"
  kill "$wm" "$xvfb" 2>/dev/null
  wait "$wm" "$xvfb" 2>/dev/null || true
fi

# An installer signature made with keys from the system's openssl: the system verifies it,
# and the manager's own check passes it and refuses a changed file.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/C=GB/O=Vantrosk Audio Limited/CN=Signer" \
  -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$dir/ext.cnf"
openssl x509 -req -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
  -extfile "$dir/ext.cnf" -out "$dir/signer.pem" 2>/dev/null
printf '#!/bin/sh\necho installer\n' > "$dir/setup.sh"
[ "$("$kv" sign-installer "$dir/signer.key" "$dir/signer.pem" "$dir/setup.sh" 03.06)" = "$dir/setup.sh.p7s" ] || fail "sign-installer output"
openssl cms -verify -binary -inform DER -in "$dir/setup.sh.p7s" -content "$dir/setup.sh" -CAfile "$dir/ca.pem" \
  -purpose any -out /dev/null 2>/dev/null || fail "openssl cannot verify sign-installer's signature"
[ "$("$kv" verify-installer "$dir/setup.sh" 03.06 "$dir/ca.pem" 2>/dev/null)" = verified ] || fail "verify-installer refused"
if "$kv" verify-installer "$dir/setup.sh" 03.07 "$dir/ca.pem" 2>/dev/null; then fail "verify-installer took another version"; fi
echo >> "$dir/setup.sh"
if "$kv" verify-installer "$dir/setup.sh" 03.06 "$dir/ca.pem" 2>/dev/null; then fail "verify-installer took a changed file"; fi

# The catalogue's manager installer, signed as the manager checks it and named in the version list.
printf 'plugin Ostrix\nbinaries 18.01.00\ninstaller 03.05\ninstaller 03.06\n' > "$dir/cat_installer.txt"
"$kv" catalogue "$dir/cat_installer.txt" "$dir/cat3" --signer "$dir/signer.key" "$dir/signer.pem" >/dev/null || fail "catalogue with installers"
[ "$("$kv" verify-installer "$dir/cat3/kiverno/Kiverno_03_06_setup.exe" 03.06 "$dir/ca.pem" 2>/dev/null)" = verified ] || fail "catalogue installer not verified"
grep -q 'version="03.06" setupname="Kiverno_03_06_setup.exe"/></kiverno_installers>' "$dir/cat3/KIVERNODATABASE.xml" || fail "catalogue version list"
"$kv" catalogue "$dir/cat_installer.txt" "$dir/cat4" 2>"$dir/err.txt" >/dev/null || fail "catalogue without a signer"
[ ! -e "$dir/cat4/kiverno" ] && grep -q "no --signer" "$dir/err.txt" || fail "catalogue made an unsigned installer"

# A folder without a package database is no offline installation data.
mkdir -p "$dir/not-offline"
if HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" offline-load "$dir/not-offline" 2>/dev/null; then fail "offline-load took a folder without a database"; fi

# offline-create takes what a run downloaded into one user's folders; offline-load puts it
# into another user's folders, where the offline run looks: the package beside its list and
# the list in the trusted cache.
m1="$dir/m1"; m2="$dir/m2"
mkdir -p "$m1/data/Vantrosk/Downloader/Presets/Common" "$m1/machine/Vantrosk/LIB/KivernoData" "$m1/config" "$m2/config"
printf '<ZInstallerDefinition version="1"><files name="Data" path="Presets/Common"/></ZInstallerDefinition>' > "$dir/def.xml"
"$kv" xml2zbx "$dir/def.xml" "$m1/machine/Vantrosk/LIB/KivernoData/ZInstallerDefinition.zbx"
printf '<ZInstallerDatabase><packages name="Presets_Common"><package version="1.0" size="5" time="2026-01-02 12:00:00"/></packages></ZInstallerDatabase>' > "$dir/db.xml"
"$kv" xml2zbx "$dir/db.xml" "$m1/data/Vantrosk/Downloader/ZINSTALLERDATABASE.zbx"
printf '<Settings><item name="Presets_Common" Version="1.0"/></Settings>' > "$m1/data/Vantrosk/Downloader/SettingsPackage.xml"
printf 'hello' > "$m1/data/Vantrosk/Downloader/Presets/Common/Presets_Common_1.0.pkgm"
printf 'md5\n5\nblocks\n5D41402ABC4B2A76B9719D911017C592\n' > "$m1/data/Vantrosk/Downloader/Presets/Common/Presets_Common_1.0.pkgm.md5"
mkdir -p "$m1/machine/Vantrosk/LIB/KivernoData/MD5/Packages/Presets/Common"
cp "$m1/data/Vantrosk/Downloader/Presets/Common/Presets_Common_1.0.pkgm.md5" "$m1/machine/Vantrosk/LIB/KivernoData/MD5/Packages/Presets/Common/"
as_user() { local home="$1"; shift; HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" KIVERNO_MACHINE_ROOT="$home/machine" KIVERNO_WEB_ADDRESS=https://127.0.0.1:1 "$kv" "$@"; }
as_user "$m1" offline-create "$dir/offline" --target-version Latest >/dev/null 2>&1 || fail "offline-create"
[ "$(cat "$dir/offline/PKG/Presets/Common/Presets_Common_1.0.pkgm")" = hello ] || fail "offline-create left the package out of PKG"
"$kv" load "$dir/offline/ZINSTALLERDATABASE.zbx" | grep -q '@TargetVersion = "Latest"' || fail "offline-create target version"
as_user "$m2" offline-load "$dir/offline" >/dev/null || fail "offline-load"
[ "$(cat "$m2/data/Vantrosk/Downloader/Presets/Common/Presets_Common_1.0.pkgm")" = hello ] || fail "offline-load package"
[ -s "$m2/machine/Vantrosk/LIB/KivernoData/MD5/Packages/Presets/Common/Presets_Common_1.0.pkgm.md5" ] || fail "offline-load MD5 list"

# envelope: a preset read from XML and from ZBX prints the same points, segments and values.
printf '<Envelope><Point x="0" y="0" FlagsB="13"/><Point x="0.5" y="1" c="0.25" Type="Stairs"/><Point x="1" y="0.5" FlagsB="13"/></Envelope>' > "$dir/env.xml"
"$kv" xml2zbx "$dir/env.xml" "$dir/env.zbx"
"$kv" envelope "$dir/env.xml" --render 4 > "$dir/env.txt" || fail "envelope"
"$kv" envelope "$dir/env.zbx" --render 4 | cmp -s - "$dir/env.txt" || fail "envelope from ZBX differs from XML"
grep -q '^points: 3$' "$dir/env.txt" || fail "envelope points"
grep -q '^  1 x 0.5 y 1 type "Stairs" .*(4 stairs)$' "$dir/env.txt" || fail "envelope point line"
grep -q '^  2 stairs end 1 record 0.5 1 0.125 8 -0.125$' "$dir/env.txt" || fail "envelope stairs segment: $(cat "$dir/env.txt")"
[ "$(sed -n '/^values: 4$/,$p' "$dir/env.txt" | awk 'NR>1 {print $2}' | tr '\n' ' ')" = "0 0.5 1 0.75 " ] \
  || fail "envelope values: $(cat "$dir/env.txt")"
if "$kv" envelope "$dir/env.xml" --render x 2>/dev/null; then fail "envelope took a bad count"; fi
if "$kv" envelope "$dir/missing.xml" 2>/dev/null; then fail "envelope of a missing file succeeded"; fi

# siggen-table: a basic shape as text, a step shape as FLAC the flac tool accepts, the default drawn shape.
"$kv" siggen-table --shape 13 "$dir/saw.txt" || fail "siggen-table shape"
[ "$(wc -l < "$dir/saw.txt")" = 8192 ] && [ "$(sed -n '1p;4097p' "$dir/saw.txt" | tr '\n' ' ')" = "1 0 " ] || fail "siggen-table saw values"
"$kv" siggen-table --step 11 "$dir/step.flac" || fail "siggen-table step"
flac -s -t "$dir/step.flac" || fail "siggen-table FLAC fails flac -t"
"$kv" audio-info "$dir/step.flac" | grep -q "frames: 1024" || fail "siggen-table step length"
"$kv" siggen-table --default "$dir/default.txt" || fail "siggen-table default"
[ "$(sed -n '1p;2049p;6145p' "$dir/default.txt" | tr '\n' ' ')" = "0 1 -1 " ] || fail "siggen-table default shape"
if "$kv" siggen-table --step 37 "$dir/none.txt" 2>/dev/null; then fail "siggen-table took step 37"; fi
# style-pack writes a style file from a folder that style-dump reads back, scaled.
src="$(dirname "$0")/../program/zstyle"
"$kv" style-pack "$src" "$dir/onyx.zstyle" || fail "style-pack"
"$kv" style-dump "$dir/onyx.zstyle" --scale 1.5 | grep -x 'scale 1.5' >/dev/null || fail "style-dump scale"
"$kv" style-dump "$dir/onyx.zstyle" | grep -x 'type.button.element yes' >/dev/null || fail "style-dump button"
head -c 100 "$dir/onyx.zstyle" > "$dir/torn.zstyle"
if "$kv" style-dump "$dir/torn.zstyle" 2>"$dir/err"; then fail "style-dump read a torn file"; fi
grep -q 'torn.zstyle' "$dir/err" || fail "style-dump error names the file"
# stylesheet paints every control of a style on one PNG, scaled and colourised.
"$kv" stylesheet "$dir/onyx.zstyle" "$dir/sheet.png" || fail "stylesheet"
"$kv" stylesheet "$dir/onyx.zstyle" "$dir/sheet15.png" --scale 1.5 --colorize 3080FF || fail "stylesheet scaled"
[ "$(head -c 8 "$dir/sheet.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "stylesheet png"
[ "$(stat -c %s "$dir/sheet15.png")" -gt "$(stat -c %s "$dir/sheet.png")" ] || fail "stylesheet scale"
if "$kv" stylesheet "$dir/onyx.zstyle" "$dir/bad.png" --colorize 30 2>/dev/null; then fail "stylesheet bad colour"; fi
if "$kv" stylesheet "$dir/torn.zstyle" "$dir/torn.png" 2>/dev/null; then fail "stylesheet read a torn file"; fi
# richtext renders markup with the test fonts; --dump prints the tree; a broken
# document reports the reader's error and still renders what was built.
printf '<b>Bold</b> and <cred>red</cred><tr><td>A<td>B</tr>' > "$dir/page.stml"
"$kv" richtext "$dir/page.stml" "$dir/page.png" --width 200 --dump > "$dir/page.dump"
head -c 8 "$dir/page.png" | od -An -c | grep -q 'P   N   G' || fail "richtext wrote no PNG"
grep -q '^p 0 \[1 -1 255 "Bold"\]' "$dir/page.dump" || fail "richtext dump"
grep -q '^  td w=50%' "$dir/page.dump" || fail "richtext cells"
printf 'kept<b x="1"></b x>' > "$dir/broken.stml"
if "$kv" richtext "$dir/broken.stml" "$dir/broken.png" 2>/dev/null; then fail "broken markup reported as success"; fi
[ -s "$dir/broken.png" ] || fail "broken markup rendered nothing"

# siggen-preset: a preset is read (counts and reals brought into range), printed and written as ZBX,
# which prints the same settings again; a damaged one fails.
printf '<Preset value="12.5" Smoothness="1.5" CurrentPresetID="Leads~Glass"><Step StepItemCount="6" Item1="0,25"/></Preset>' > "$dir/sg.xml"
"$kv" siggen-preset "$dir/sg.xml" "$dir/sg.zbx" > "$dir/sg.txt" || fail "siggen-preset"
grep -q '^shape 12.5 smoothness 1 ' "$dir/sg.txt" || fail "siggen-preset settings: $(cat "$dir/sg.txt")"
grep -q '^step values: 1 0.25 1 1 1 1$' "$dir/sg.txt" || fail "siggen-preset steps"
grep -q '^current preset: "Leads~Glass" ("Glass")$' "$dir/sg.txt" || fail "siggen-preset current preset"
"$kv" siggen-preset "$dir/sg.zbx" | sed '/^<?xml/,$d' | cmp -s - "$dir/sg.txt" || fail "siggen-preset written form reads differently"
"$kv" siggen-preset "$dir/sg.zbx" | grep -q '<Preset STEPPRESET\|<Preset .*Smoothness="1"' || fail "siggen-preset XML on stdout"
printf '<Preset><Step><Item2/></Step></Preset>' > "$dir/sg-bad.xml"
if "$kv" siggen-preset "$dir/sg-bad.xml" 2>/dev/null; then fail "siggen-preset read a damaged preset"; fi

# docs writes a definition's window as an HTML page with its images; --pdf runs the
# converter in the page's folder and fails on its exit code or a missing PDF.
cat > "$dir/docdef.xml" <<'DEF'
<w id="demo"><vertical><label text="Plug-in folder" help="&lt;name&gt;Folder&lt;/name&gt; holds plug-ins."/><horizontal><button text="Ok"/></horizontal></vertical></w>
DEF
printf '#!/bin/sh\nprintf "%%s\\n" "$PWD" "$@" > "$PWD/args.txt"\n[ -n "$FAILCONV" ] && exit 1\ntouch "$6"\n' > "$dir/conv"
chmod +x "$dir/conv"
HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" docs "$dir/docdef.xml" "$dir/docs" --pdf --converter "$dir/conv" \
  >/dev/null || fail "docs --pdf"
grep -q '<span class="name">Folder</span> holds plug-ins.' "$dir/docs/index.htm" || fail "docs page lacks the help"
[ -s "$dir/docs/images/demo.png" ] || fail "docs wrote no window image"
[ "$(tr '\n' ' ' < "$dir/docs/args.txt")" = "$dir/docs --zoom 2 --allow $dir/docs/images index.htm $dir/docs/demo.pdf " ] ||
  fail "docs converter arguments"
[ -e "$dir/docs/demo.pdf" ] || fail "docs wrote no PDF"
if FAILCONV=1 HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" docs "$dir/docdef.xml" "$dir/docs" --pdf \
  --converter "$dir/conv" >/dev/null 2>&1; then fail "docs reported a failed converter as success"; fi
if "$kv" docs "$dir/missing.xml" "$dir/docs2" >/dev/null 2>&1; then fail "docs of a missing definition succeeded"; fi
# A window whose only control has no size has nothing to picture: the error says so.
printf '<w id="empty"><vertical><control id="c" help="Some help."/></vertical></w>' > "$dir/nosize.xml"
HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" "$kv" docs "$dir/nosize.xml" "$dir/docs3" 2> "$dir/nosize.txt" >/dev/null &&
  fail "docs of a window of no size succeeded"
grep -q '"empty" has no size (its controls give it none), so it cannot be documented.' "$dir/nosize.txt" ||
  fail "docs of a window of no size: $(cat "$dir/nosize.txt")"

#!/usr/bin/env bash
# Makes the seeds of the offline loader's target: folders in its entry format (see
# offline_load_fuzz.cpp) with a real packed database, packages and MD5 lists, links,
# and damaged databases.
# Usage: fuzz/make_offline_seeds.sh KVTOOL   (writes into fuzz/corpus/offline_load/)
set -euo pipefail
kv="$1"
c="$(cd "$(dirname "$0")" && pwd)/corpus/offline_load"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$c"
printf '<ZInstallerDatabase TargetVersion="Latest"><packages name="Presets_Common"><package version="1.0" size="5" time="2026-01-02 12:00:00"/></packages></ZInstallerDatabase>' > "$t/db.xml"
"$kv" xml2zbx "$t/db.xml" "$t/db.zbx"
printf '<ZInstallerDefinition version="1"><files name="Presets" path="Presets/Common"/></ZInstallerDefinition>' > "$t/def.xml"
"$kv" xml2zbx "$t/def.xml" "$t/def.zbx"
python3 - "$c" "$t/db.zbx" "$t/db.xml" "$t/def.zbx" <<'PY'
import sys
c, zbx, xml = sys.argv[1], open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read()
definition = open(sys.argv[4], "rb").read()
def folder(name, *entries):
    open(f"{c}/{name}", "wb").write(b"\n@@\n".join(n.encode() + b"\n" + d for n, d in entries))
md5 = b"md5\n5\nblocks\n5D41402ABC4B2A76B9719D911017C592\n"
package = [("PKG/Presets/Common/Presets_Common_1.0.pkgm", b"hello"),
           ("PKG/Presets/Common/Presets_Common_1.0.pkgm.md5", md5)]
folder("packed_database", ("ZINSTALLERDATABASE.zbx", zbx), *package)
folder("xml_database", ("ZINSTALLERDATABASE.zbx", xml), *package, ("addon.zip", b"addon"), ("addon.zip.md5", md5))
folder("effects_and_installer", ("ZINSTALLERDATABASE.zbx", zbx), ("PKG/BINEffects/binx64/fx.pkgm", b"fx"),
       ("Kiverno_03_06_setup.exe", b"#!/bin/sh\n"), ("Kiverno_03_06_setup.exe.p7s", b"0"))
folder("linked_pkg", ("ZINSTALLERDATABASE.zbx", zbx), ("link:PKG", b"folder"), ("link:addon.zip", b"file"))
folder("linked_inside", ("ZINSTALLERDATABASE.zbx", zbx), ("link:PKG/Presets", b"folder"))
folder("damaged_database", ("ZINSTALLERDATABASE.zbx", zbx[:-6] + b"broken"), *package)
folder("empty_database", ("ZINSTALLERDATABASE.zbx", b""), *package)
folder("no_database", *package)
folder("with_definition", ("ZINSTALLERDATABASE.zbx", zbx), ("ZInstallerDefinition.zbx", definition), *package)
folder("damaged_definition", ("ZINSTALLERDATABASE.zbx", zbx), ("ZInstallerDefinition.zbx", definition[:-6] + b"broken"),
       *package)
folder("linked_definition", ("ZINSTALLERDATABASE.zbx", zbx), ("link:ZInstallerDefinition.zbx", b"file"), *package)
PY

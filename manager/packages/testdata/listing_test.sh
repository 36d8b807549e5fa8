#!/usr/bin/env bash
# The fixtures of the package model, made with kvtool from their XML sources, load
# in both forms and list as expected. Usage: listing_test.sh KVTOOL TESTDATA
set -euo pipefail
kv="$1"
data="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The committed ZBX fixtures are what kvtool makes of the XML sources.
for name in definition database products; do
  "$kv" xml2zbx "$data/$name.xml" "$dir/$name.zbx"
  "$kv" zbx2xml "$dir/$name.zbx" "$dir/$name.back.xml"
  [ "$("$kv" xmldump "$dir/$name.back.xml")" = "$("$kv" xmldump "$data/$name.xml")" ] || fail "$name changed on the way to ZBX"
  [ "$("$kv" load "$data/$name.zbx")" = "$("$kv" load "$dir/$name.zbx")" ] || fail "committed $name.zbx is stale"
done

# Every form of the database and the product list gives the same listing.
for db in "$data/database.xml" "$data/database.zbx"; do
  for products in "$data/products.xml" "$data/products.zbx"; do
    diff -u "$data/listing_avx2.txt" <("$kv" packages "$data/definition.zbx" "$db" "$products" --level 7) \
      || fail "listing with $db and $products"
  done
done
diff -u "$data/listing_arm_beta.txt" \
  <("$kv" packages "$data/definition.zbx" "$data/database.zbx" "$data/products.zbx" --level 6 --arm --mode "Latest + beta") \
  || fail "ARM listing in beta mode"

# A damaged file fails loudly instead of listing nothing.
head -c 40 "$data/database.zbx" > "$dir/cut.zbx"
if "$kv" packages "$data/definition.zbx" "$dir/cut.zbx" 2>/dev/null; then fail "a cut database was listed"; fi
printf 'not a tree\n' > "$dir/words.zbx"
if "$kv" packages "$dir/words.zbx" "$data/database.xml" 2>/dev/null; then fail "a definition of plain words was listed"; fi
echo "listing ok"

#!/usr/bin/env bash
# The drawing of the house, held: every top folder with sources stands on a floor, and a
# source file includes ("room/file" or nasm's %include) only rooms on lower floors, so
# that no arrow runs up or sideways and no circle can form. A folder of sources that has
# no floor yet fails, naming it, until it is given one here.
#
#   rooms_test.sh SOURCE_DIR
set -uo pipefail
src=$1

# Lower floors serve higher ones; rooms on one floor never include each other. tests/
# stands above all of them and is not checked.
declare -A floor=(
  [dos]=0 [dpmi]=0 [process]=0
  [crt]=1 [vbe]=1
  [demo]=2 [pc]=2 [extender]=2
  [pixels]=3
  [front]=4 [record]=4
  [apps]=5
  [web]=6 [man]=6 [tools]=6 [bench]=6 [fuzz]=6
)
sources=(--include='*.cpp' --include='*.h' --include='*.asm' --include='*.inc')

bad=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  [[ $room == tests ]] && continue
  # Build trees (the top-level build*/ ones, a package build's obj-*/) are not rooms.
  [[ -e $dir/CMakeCache.txt ]] && continue
  if [[ -z ${floor[$room]+set} ]]; then
    if grep -rqs "${sources[@]}" -e '' "$dir"; then
      echo "rooms: $room/ holds sources but stands on no floor"
      bad=1
    fi
    continue
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[[:space:]]*[#%][[:space:]]*include[[:space:]]+"([a-z0-9_]+)\/.*/\1/' <<<"${rest#*:}")
    [[ $target == "$room" || -z ${floor[$target]+set} ]] && continue
    if ((floor[$target] >= floor[$room])); then
      echo "rooms: ${file#"$src"/}:$line: $room (floor ${floor[$room]}) includes $target" \
        "(floor ${floor[$target]})"
      bad=1
    fi
  done < <(grep -rnE "${sources[@]}" '^[[:space:]]*[#%][[:space:]]*include[[:space:]]+"[a-z0-9_]+/' "$dir")
done
exit $bad

#!/usr/bin/env bash
# What tools/install-deps decides, without touching the machine's packages: each case runs
# it with a PATH of stand-ins only (dpkg-query answering from a file, apt-get, sudo and id
# writing down how they were called; npm installing a stand-in package) in a temporary
# directory of its own.
#
#   install_deps_test.sh SCRIPT CASE
set -uo pipefail
script=$1
case_name=$2
bash=$BASH

fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
bin=$fake/bin
mkdir "$bin"
export FAKE=$fake
: >"$fake/calls"
: >"$fake/installed"
: >"$fake/known"
echo 0 >"$fake/uid"

# dpkg-query -W -f=FORMAT PACKAGE...: "name<TAB>installed" for the packages in
# $FAKE/installed, "name<TAB>not-installed" for those in $FAKE/known, and for any other an
# error on standard error and a failing status, as the real one answers.
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query" >>"$FAKE/calls"
status=0
for arg; do
  case $arg in -*) continue ;; esac
  found=
  while read -r line; do [ "$line" = "$arg" ] && found=installed; done <"$FAKE/installed"
  if [ -z "$found" ]; then
    while read -r line; do [ "$line" = "$arg" ] && found=not-installed; done <"$FAKE/known"
  fi
  if [ -n "$found" ]; then printf '%s\t%s\n' "$arg" "$found"; else
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  fi
done
exit $status
EOF
cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}]" >>"$FAKE/calls"
[ ! -e "$FAKE/fail-$1" ] || exit 100
EOF
cat >"$bin/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >>"$FAKE/calls"
[ "$1" = -n ] || exit 1
shift
unset DEBIAN_FRONTEND # sudo hands on no environment of its own accord
if [ "$1" = true ]; then [ ! -e "$FAKE/sudo-refuses" ]; exit; fi
if [ "$1" = env ]; then
  shift
  export "$1"
  shift
fi
exec "$@"
EOF
# npm install --prefix DIR ... NAME@VERSION: the package's manifest, as npm leaves it.
cat >"$bin/npm" <<'EOF'
#!/bin/sh
echo "npm $*" >>"$FAKE/calls"
[ ! -e "$FAKE/fail-npm" ] || exit 1
prefix= next= spec=
for arg; do
  if [ "$next" = prefix ]; then prefix=$arg; fi
  next=
  [ "$arg" = --prefix ] && next=prefix
  spec=$arg
done
name=${spec%@*}
version=${spec##*@}
/bin/mkdir -p "$prefix/node_modules/$name"
printf '{\n  "name": "%s",\n  "version": "%s"\n}\n' "$name" "$version" \
  >"$prefix/node_modules/$name/package.json"
EOF
cat >"$bin/id" <<'EOF'
#!/bin/sh
read -r uid <"$FAKE/uid"
echo "$uid"
EOF
chmod +x "$bin"/*

# The npm package already there, as most cases have it: they are about Debian's packages.
mkdir -p "$fake/npm/node_modules/emulators"
printf '{\n  "name": "emulators",\n  "version": "8.4.2"\n}\n' \
  >"$fake/npm/node_modules/emulators/package.json"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run GROUP...: the script under test with only the stand-ins on PATH; sets rc, out, err
# and calls (what the stand-ins were asked, one a line).
run() {
  : >"$fake/calls"
  (env -i PATH="$bin" FAKE="$fake" LIGHTNING_NPM_DIR="$fake/npm" \
    ${NO_INSTALL:+LIGHTNING_NO_INSTALL=$NO_INSTALL} \
    "$bash" "$script" "$@" >"$fake/out" 2>"$fake/err")
  rc=$?
  out=$(<"$fake/out")
  err=$(<"$fake/err")
  calls=$(<"$fake/calls")
}

expect_rc() { [[ $rc == "$1" ]] || fail "exit status $rc, expected $1; stderr: $err"; }
expect_calls() {
  local expected
  expected=$(printf '%s\n' "$@")
  [[ $calls == "$expected" ]] || fail $'calls were:\n'"$calls"$'\nexpected:\n'"$expected"
}
expect_err_line() {
  local line found=0
  while IFS= read -r line; do [[ $line == "$1" ]] && found=1; done <<<"$err"
  ((found)) || fail "no line '$1' on stderr; it was: $err"
}

# The packages of the groups, as the script lists them (node is never on this PATH, so the
# test group names nodejs and npm too).
packages() {
  run --list "$@"
  expect_rc 0
  printf '%s\n' "$out"
}
mapfile -t build < <(packages build)
mapfile -t tests < <(packages test)
((${#build[@]} > 2 && ${#tests[@]} > 2)) || fail "groups too short: ${build[*]} / ${tests[*]}"
first=${build[0]}
last=${build[${#build[@]} - 1]}

# Everything installed except the first package of the build group (dpkg has never heard
# of it) and its last (known, not installed).
all_but_two() {
  printf '%s\n' "${build[@]:1:${#build[@]}-2}" "${tests[@]}" >"$fake/installed"
  echo "$last" >"$fake/known"
}
install_calls=(
  "apt-get update -q [DEBIAN_FRONTEND=noninteractive]"
  "apt-get install -y -q --no-install-recommends $first $last [DEBIAN_FRONTEND=noninteractive]"
)

case_nothing_missing() {
  printf '%s\n' "${build[@]}" "${tests[@]}" >"$fake/installed"
  run build test
  expect_rc 0
  expect_calls dpkg-query
  [[ -z $out && -z $err ]] || fail "printed something: $out$err"
}

case_installs_only_the_missing_as_root() {
  all_but_two
  run build test build # a group named twice asks for nothing twice
  expect_rc 0
  expect_calls dpkg-query "${install_calls[@]}"
}

case_installs_with_passwordless_sudo() {
  all_but_two
  echo 1000 >"$fake/uid"
  run build
  expect_rc 0
  expect_calls dpkg-query "sudo -n true" \
    "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get update -q" "${install_calls[0]}" \
    "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $first $last" \
    "${install_calls[1]}"
}

# Neither root nor sudo without a password (or no sudo at all): the command to run, through
# sudo only where there is one, and the build goes on.
case_prints_the_command_when_it_may_not_install() {
  all_but_two
  echo 1000 >"$fake/uid"
  local how line
  for how in sudo-refuses no-sudo; do
    touch "$fake/sudo-refuses"
    line="  sudo apt-get install $first $last"
    if [[ $how == no-sudo ]]; then
      mv "$bin/sudo" "$fake/sudo.off"
      line="  apt-get install $first $last"
    fi
    run build test
    expect_rc 0
    expect_err_line "$line"
    [[ $calls != *apt-get* ]] || fail "$how: ran apt-get: $calls"
  done
  [[ $err != *sudo* && $err == *"as root:"* ]] ||
    fail "no-sudo: not a line for root alone: $err"
}

case_an_apt_failure_fails() {
  all_but_two
  local step
  for step in update install; do
    rm -f "$fake"/fail-*
    touch "$fake/fail-$step"
    run build
    [[ $rc != 0 ]] || fail "apt-get $step failed and the script passed"
    [[ $err == *"FAILED: apt-get $step"* ]] || fail "no failure message for $step: $err"
    [[ $step != update || $calls != *"apt-get install"* ]] ||
      fail "installed after a failed update: $calls"
  done
}

# Only the groups asked for: `make run` installs nothing for the tests.
case_asks_only_for_the_groups_given() {
  printf '%s\n' "${build[@]}" >"$fake/installed"
  run build
  expect_rc 0
  expect_calls dpkg-query
}

# Node.js from anywhere will do: Debian's nodejs and npm only when no node is on PATH.
case_node_from_elsewhere_is_kept() {
  printf '%s\n' "${build[@]}" "${tests[@]}" | while read -r p; do
    [[ $p == nodejs || $p == npm ]] || echo "$p"
  done >"$fake/installed"
  printf '%s\n' nodejs npm >"$fake/known"
  run build test
  expect_rc 0
  expect_calls dpkg-query "apt-get update -q [DEBIAN_FRONTEND=noninteractive]" \
    "apt-get install -y -q --no-install-recommends nodejs npm [DEBIAN_FRONTEND=noninteractive]"
  printf '#!/bin/sh\n' >"$bin/node"
  chmod +x "$bin/node"
  run build test
  expect_rc 0
  expect_calls dpkg-query
}

case_no_install_skips_everything() {
  NO_INSTALL=1 run build test
  expect_rc 0
  expect_calls
}

case_without_dpkg_it_only_says_so() {
  rm "$bin/dpkg-query"
  run build test
  expect_rc 0
  expect_calls
  [[ $err == *"no dpkg-query"* ]] || fail "said nothing: $err"
}

# The npm package at its pinned version, into the folder it is given, once: installed when
# it is missing or of another version, with no install scripts; a failing npm fails, and
# no npm at all is said and passed over.
case_the_npm_package_is_installed_once() {
  printf '%s\n' "${build[@]}" "${tests[@]}" >"$fake/installed"
  local install="npm install --prefix $fake/npm --no-save --no-package-lock --no-audit"
  install+=" --no-fund --ignore-scripts --loglevel=error emulators@8.4.2"
  printf '{\n  "version": "8.0.0"\n}\n' >"$fake/npm/node_modules/emulators/package.json"
  run build test
  expect_rc 0
  expect_calls dpkg-query "$install"
  run build test
  expect_rc 0
  expect_calls dpkg-query
  rm -r "$fake/npm"
  run build
  expect_calls dpkg-query
  touch "$fake/fail-npm"
  run test
  [[ $rc != 0 && $err == *"FAILED: npm install emulators@8.4.2"* ]] ||
    fail "a failing npm passed: $rc $err"
  rm "$bin/npm"
  run test
  expect_rc 0
  [[ $err == *"no npm"* ]] || fail "no npm, and nothing said: $err"
}

case_an_unknown_group_is_refused() {
  run build docs
  expect_rc 2
  expect_calls
}

# debian/control's build dependencies are the build and package groups, no more, no less:
# build-essential aside, which every Debian package's build may take for granted, and
# debhelper named by its compatibility level.
case_build_depends_are_the_build_and_package_groups() {
  local control field declared listed
  control=$(dirname "$script")/../debian/control
  declared=$(awk '
    /^[A-Za-z-]+:/ { field = $1; sub(/:.*/, "", field); $0 = substr($0, index($0, ":") + 1) }
    field == "Build-Depends" || field == "Build-Depends-Indep" {
      n = split($0, items, ",")
      for (i = 1; i <= n; i++) {
        name = items[i]; sub(/^[ \t]+/, "", name); sub(/[ \t(\[<].*/, "", name)
        if (name == "debhelper-compat") name = "debhelper"
        if (name != "") print name
      }
    }' "$control" | sort)
  run --list build package
  expect_rc 0
  listed=$(grep -vx build-essential <<<"$out" | sort -u)
  [[ $declared == "$listed" ]] ||
    fail $'debian/control and tools/install-deps differ:\n'"$(diff <(echo "$declared") <(echo "$listed"))"
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "no case $case_name"
  exit 2
fi
"case_$case_name"
if ((failures)); then exit 1; fi
echo "$case_name: passed"

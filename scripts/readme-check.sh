#!/usr/bin/env bash
# Runs README.md's ```sh blocks as written, in order, in a temporary home, and
# then checks what they promise: `vellumdock` on PATH, a client configuration
# whose command starts the server (the MCP Inspector lists its tools through
# it), the Figma plugin where the README says, and the simulator's path and
# flags. Nothing touches the real home folder or meets a real leader.
#
# An HTML comment on the line before a block (invisible when rendered) tells
# how to run it; directives are separated by ";":
#   <!-- readme-check: skip REASON -->     not run (needs Figma, a browser, a
#                                          terminal…); the reason is printed and
#                                          the repository paths it names are
#                                          checked
#   <!-- readme-check: cwd project -->     run in the user's project folder (a
#                                          fresh temporary folder), not the clone
#   <!-- readme-check: timeout SECONDS --> instead of READMECHECK_TIMEOUT (120)
# Every block runs under `bash -euo pipefail` with standard input closed, so
# a command that serves stops at end of input.
#
# Needs `npm ci` in tests/e2e first (the Inspector comes from there; npm runs
# offline, so nothing is downloaded) and in plugin/ (the install builds it).
# READMECHECK_KEEP=1 keeps the temporary folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
readme="$root/README.md"
default_timeout=${READMECHECK_TIMEOUT:-120}

fail() {
  echo "readme-check: $*" >&2
  exit 1
}

command -v node >/dev/null || fail "needs Node.js (the Inspector runs on it)"
e2e_modules="$root/tests/e2e/node_modules"
[ -x "$e2e_modules/.bin/mcp-inspector" ] || fail "run npm ci in tests/e2e first (the Inspector comes from there)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/readme-check.XXXXXX")
cleanup() {
  if [ "${READMECHECK_KEEP:-0}" = 1 ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

# The user's world: a home, a project folder, and above it a package that
# provides the Inspector so that `npx @modelcontextprotocol/inspector` finds
# it locally (npx looks in the enclosing package, never on PATH).
home="$tmp/home"
work="$tmp/work"
project="$work/project"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state" "$project" "$tmp/blocks"
cp "$root/tests/e2e/package.json" "$work/package.json"
ln -s "$e2e_modules" "$work/node_modules"

# Ports of the leader election nobody else uses: a real leader on this machine
# must never answer.
ports=$(node -e '
const net = require("net");
const servers = [];
(async () => {
  for (let i = 0; i < 5; i++) {
    const s = net.createServer();
    await new Promise((ok) => s.listen(0, "127.0.0.1", ok));
    servers.push(s);
  }
  console.log(servers.map((s) => s.address().port).join(","));
  servers.forEach((s) => s.close());
})();')

node_dir=$(dirname "$(command -v node)")
# The Inspector's own command last, as a user who installed it would have it.
user_path="$home/.local/bin:$node_dir:/usr/local/bin:/usr/bin:/bin:$e2e_modules/.bin"
run_env=(env -i
  HOME="$home" USER="${USER:-user}" LANG=C.UTF-8 TERM=dumb TMPDIR="$tmp"
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
  PATH="$user_path"
  VELLUMDOCK_TEST_PORTS="$ports" VELLUMDOCK_NO_UPDATE_CHECK=1
  npm_config_offline=true npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false)
# A compiler cache the caller uses (CMake reads the launcher when it first
# configures build/release).
for v in CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CCACHE_DIR CCACHE_CONFIGPATH; do
  if [ -n "${!v:-}" ]; then run_env+=("$v=${!v}"); fi
done

# Split the README into blocks: blocks/N.sh (the commands, unindented),
# N.how (the directives before it) and N.line.
awk -v dir="$tmp/blocks" '
  function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
  inblock && $0 ~ "^" indent "```[ \t]*$" { inblock = 0; close(file); next }
  inblock { line = $0; if (index(line, indent) == 1) line = substr(line, length(indent) + 1); print line > file; next }
  /^[ \t]*```sh[ \t]*$/ {
    n++; inblock = 1
    match($0, /^[ \t]*/); indent = substr($0, 1, RLENGTH)
    file = dir "/" n ".sh"; printf "" > file
    print how > (dir "/" n ".how"); close(dir "/" n ".how")
    print NR > (dir "/" n ".line"); close(dir "/" n ".line")
    how = ""; next
  }
  /^[ \t]*<!-- readme-check:.*-->[ \t]*$/ {
    how = $0; sub(/^[ \t]*<!-- readme-check:/, "", how); sub(/-->[ \t]*$/, "", how); how = trim(how); next
  }
  /^[ \t]*$/ { next }
  { how = "" }
  END { if (inblock) { print "README.md: a ```sh block is not closed" > "/dev/stderr"; exit 1 } }
' "$readme"

blocks=$(find "$tmp/blocks" -name '*.sh' | wc -l)
[ "$blocks" -gt 0 ] || fail "README.md has no \`\`\`sh blocks"

skipped=()
for ((i = 1; i <= blocks; i++)); do
  how=$(cat "$tmp/blocks/$i.how")
  line=$(cat "$tmp/blocks/$i.line")
  first=$(grep -m1 -v '^[[:space:]]*\(#.*\)\?$' "$tmp/blocks/$i.sh" || true)
  cwd="$root"
  limit="$default_timeout"
  skip=""
  IFS=';' read -ra directives <<<"$how"
  for d in "${directives[@]}"; do
    d="${d#"${d%%[![:space:]]*}"}"
    d="${d%"${d##*[![:space:]]}"}"
    case "$d" in
      "") ;;
      "skip "*) skip="${d#skip }" ;;
      "cwd project") cwd="$project" ;;
      "timeout "*) limit="${d#timeout }" ;;
      *) fail "README.md:$line: unknown directive '$d'" ;;
    esac
  done
  if [ -n "$skip" ]; then
    echo "skipped README.md:$line: $first"
    echo "  why: $skip"
    skipped+=("$i")
    continue
  fi
  echo "running README.md:$line: $first"
  log="$tmp/blocks/$i.log"
  start=$SECONDS
  set +e
  (cd "$cwd" && timeout --kill-after=10 "$limit" "${run_env[@]}" bash -euo pipefail "$tmp/blocks/$i.sh" </dev/null >"$log" 2>&1)
  rc=$?
  set -e
  if [ "$rc" != 0 ]; then
    tail -n 40 "$log" >&2
    [ "$rc" = 124 ] && fail "README.md:$line timed out after ${limit}s: $first"
    fail "README.md:$line failed (exit $rc): $first"
  fi
  echo "  ok ($((SECONDS - start))s)"
done

in_user_shell() { (cd "$project" && "${run_env[@]}" bash -euo pipefail -c "$1" </dev/null); }

# The install put a working vellumdock first on the user's PATH.
found=$(in_user_shell 'command -v vellumdock') || fail "vellumdock is not on PATH after the install"
[ "$found" = "$home/.local/bin/vellumdock" ] || fail "PATH finds $found, not the installed $home/.local/bin/vellumdock"
version=$(in_user_shell 'vellumdock --version') || fail "the installed vellumdock --version failed"
[ "$version" = "$("$root/build/release/vellumdock" --version)" ] || fail "installed version '$version' is not the build's"
echo "checked: $found --version → $version"

# The plugin is where step 4 tells the user to pick it.
manifest="$home/.vellumdock/vellumdock-plugin/manifest.json"
# shellcheck disable=SC2088  # the README's own spelling
grep -qF '~/.vellumdock/vellumdock-plugin/manifest.json' "$readme" || fail "README.md no longer names the plugin manifest"
node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$manifest" ||
  fail "no plugin manifest at $manifest"
echo "checked: $manifest"

# setup wrote a configuration whose command starts the server: the Inspector
# reads it, as the client will, and lists the tools.
config="$project/.mcp.json"
[ -f "$config" ] || fail "setup wrote no $config"
command=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).mcpServers.vellumdock.command)' "$config")
echo "checked: $config starts '$command'"
tools=$(in_user_shell "timeout 120 mcp-inspector --cli --config .mcp.json --server vellumdock --method tools/list" |
  node -e '
    let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
      const names = JSON.parse(s).tools.map((t) => t.name);
      if (!names.includes("list_files")) { console.error("no list_files among: " + names.join(" ")); process.exit(1); }
      console.log(names.length);
    });') || fail "the Inspector could not list the tools through $config"
echo "checked: the Inspector lists $tools tools through $config"

# The README names every client setup accepts, as its help lists them.
clients=$(in_user_shell 'vellumdock setup --help' | sed -n '/^Clients/,$p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$clients" ] || fail "vellumdock setup --help lists no clients"
for c in $clients; do
  grep -qF "\`$c\`" "$readme" || fail "README.md does not name the client $c"
done
echo "checked: the README names the $(echo "$clients" | wc -l) clients of setup --help"

# Blocks that were not run still name real paths: files of the clone, or
# outputs that build/release knows how to build.
for i in "${skipped[@]}"; do
  while read -r word; do
    if [ -e "$root/$word" ]; then continue; fi
    case "$word" in
      build/release/*)
        # A file some rule writes; a phony target's name is not a path.
        q=$(ninja -C "$root/build/release" -t query "${word#build/release/}" 2>/dev/null) || q=""
        if [ -z "$q" ] || grep -q '^  input: phony' <<<"$q"; then
          fail "README.md:$(cat "$tmp/blocks/$i.line"): $word is not a file build/release builds"
        fi
        ;;
      *) fail "README.md:$(cat "$tmp/blocks/$i.line"): $word does not exist" ;;
    esac
  done < <(grep -o '\(build\|scripts\|sim\|plugin\|tests\)/[A-Za-z0-9._/-]*' "$tmp/blocks/$i.sh" | sort -u)
done
echo "checked: the paths of the blocks not run"

# The simulator's flag list names every flag it has, and its example's flags.
sim_flags=$(grep -o 'add_\(option\|flag\)("--[a-z-]*"' "$root/sim/main.cpp" | grep -o -- '--[a-z-]*' | sort -u)
listed=$(sed -n '/Simulator flags:/,/^$/p' "$readme")
[ -n "$listed" ] || fail "README.md has no \"Simulator flags:\" paragraph"
example=$({ grep -h '^[^#]*sim/vellumdock-plugin-sim ' "$tmp"/blocks/*.sh || true; } | { grep -o -- '--[a-z-]*' || true; } | sort -u)
for flag in $sim_flags $example; do
  grep -qF -- "\`$flag" <<<"$listed" || fail "README.md's simulator flags lack $flag"
done
echo "checked: the simulator flags ($(echo "$sim_flags" | wc -l) in sim/main.cpp)"

# What the README says of the install: running copies keep working while it
# replaces the program, and a folder that is not on PATH is named in one line.
# The build is done by now, so these installs only copy.
install_again() { (cd "$root" && "${run_env[@]}" bash scripts/install.sh "$@" </dev/null); }
installed="$home/.local/bin/vellumdock"
mkfifo "$tmp/stdin"
"${run_env[@]}" "$installed" <"$tmp/stdin" >/dev/null 2>&1 &
server=$!
exec 3>"$tmp/stdin"
# The background shell opens the pipe, then becomes the program.
for _ in $(seq 100); do
  [ "$(readlink "/proc/$server/exe" 2>/dev/null)" = "$installed" ] && break
  [ -d /proc/$server ] || break
  sleep 0.1
done
install_again --no-plugin >"$tmp/again.out" 2>&1 || { cat "$tmp/again.out" >&2; fail "installing over a running copy failed"; }
kill -0 "$server" 2>/dev/null || fail "the running copy died when the program was replaced"
case "$(readlink "/proc/$server/exe" 2>/dev/null || echo "?")" in
  "$installed (deleted)" | "?") ;;
  *) fail "the running copy's file was changed in place, not replaced" ;;
esac
exec 3>&-
wait "$server" || true
[ "$(in_user_shell 'vellumdock --version')" = "$version" ] || fail "the reinstalled vellumdock does not start"
echo "checked: a reinstall over a running copy leaves it running"

install_again --prefix "$tmp/elsewhere" --no-plugin >"$tmp/elsewhere.out" 2>"$tmp/elsewhere.err" ||
  { cat "$tmp/elsewhere.err" >&2; fail "installing into --prefix $tmp/elsewhere failed"; }
"$tmp/elsewhere/bin/vellumdock" --version >/dev/null || fail "--prefix $tmp/elsewhere has no working bin/vellumdock"
grep -qF "Installed vellumdock $version in $tmp/elsewhere/bin/vellumdock" "$tmp/elsewhere.out" ||
  fail "the install does not say where it put the program: $(cat "$tmp/elsewhere.out")"
[ "$(grep -c "not on PATH" "$tmp/elsewhere.err")" = 1 ] ||
  fail "a bin folder outside PATH is not named in one line: $(cat "$tmp/elsewhere.err")"
echo "checked: --prefix outside PATH says so in one line"

touch "$tmp/a-file"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086  # the arguments are words
  if install_again $args >"$tmp/refused.out" 2>&1; then fail "install.sh $args did not fail"; fi
  grep -qF -- "$message" "$tmp/refused.out" || fail "install.sh $args: expected '$message', got: $(cat "$tmp/refused.out")"
done <<EOF
--prefix|install.sh: --prefix needs a folder
--prefix=|install.sh: --prefix needs a folder
--sudo|install.sh: unknown argument '--sudo'
--prefix $tmp/a-file|install.sh: cannot create $tmp/a-file/bin
EOF
echo "checked: the install's refusals"

echo "README walk-through passed ($blocks blocks, ${#skipped[@]} skipped)"

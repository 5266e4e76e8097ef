# Shared by bench/run and bench/soak (sourced): tool paths, packages, payloads, the echo
# device as a process of its own, and the arithmetic of the tables.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_build="${ZENTAP_BENCH_BUILD:-$bench_root/build/bench}"
cli="$bench_build/src/cli/zentap-cli"
ref_client="$bench_build/bench/ref_client"
ref_echo_server="$bench_build/bench/ref_echo_server"
ref_latency="$bench_build/bench/ref_latency"
bench_window="$bench_build/bench/bench_window"

# Echo services on the first CPU, the programs measured against them on the second: the device
# is another machine in real use, and a fixed placement keeps runs comparable (left to the
# scheduler, a stop-and-wait round trip doubles or halves with where the two sides land). Both
# at a real-time priority when root may give it, so a build on the same machine cannot preempt
# a short round trip by a scheduler's slice.
place_on_cpus() {
    on_server=()
    on_client=()
    if [ "$(nproc)" -ge 2 ]; then
        on_server=(taskset -c 0)
        on_client=(taskset -c 1)
    fi
    if [ "$(id -u)" -eq 0 ] && command -v chrt >/dev/null; then
        on_server=(chrt -f 20 "${on_server[@]}")
        on_client=(chrt -f 20 "${on_client[@]}")
    fi
}

die() {
    echo "bench: $*" >&2
    exit 1
}

# Installs the Debian packages given that are missing (the benchmarks' own tools only).
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Builds the optimised tree the figures come from.
build_release() {
    "$bench_root/scripts/bootstrap"
    echo "Building the Release tree in $bench_build ..." >&2
    "$bench_root/scripts/build" "$bench_build" -DCMAKE_BUILD_TYPE=Release -DZENTAP_BENCH=ON >&2
}

# A payload of random bytes, so no compressing layer or lucky pattern flatters a figure.
make_payload() { # PATH MIB
    [ -s "$1" ] || head -c "$(($2 * 1048576))" /dev/urandom >"$1"
}

# Starts an echo service in the background and waits for its ports:
#   start_echo LOG COMMAND...   sets echo_pid, echo_tcp, echo_udp (empty when not offered).
start_echo() {
    local log="$1"
    shift
    "$@" >"$log" 2>&1 &
    echo_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        # zentap-cli prints the TCP line before the UDP one; the reference server only one line.
        if grep -q "UDP echo bound to\|^listening on" "$log" 2>/dev/null; then
            echo_tcp="$(sed -n 's/^TCP echo listening on .*:\([0-9]*\)$/\1/p; s/^listening on \([0-9]*\)$/\1/p' "$log")"
            echo_udp="$(sed -n 's/^UDP echo bound to .*:\([0-9]*\)$/\1/p' "$log")"
            return 0
        fi
        kill -0 "$echo_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$log" >&2
    die "echo service did not start: $*"
}

# Ends a background process we started, waiting a bounded time for it to finish its output.
stop_pid() { # PID [SIGNAL]
    [ -n "${1:-}" ] || return 0
    kill -"${2:-TERM}" "$1" 2>/dev/null || return 0
    local i
    for ((i = 0; i < 200; i++)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Resident memory of a running process in KiB.
rss_kib() {
    awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Arithmetic on decimals: calc 'EXPR' prints the value with 2 decimals (3 with a third arg).
calc() {
    awk "BEGIN { printf \"%.${2:-2}f\n\", $1 }"
}

# True when the comparison holds: holds '1.02 >= 0.9'
holds() {
    awk "BEGIN { exit !($1) }"
}

# Megabits (2^20) per second of BYTES in SECONDS.
mbps() {
    calc "$1 * 8 / $2 / 1048576"
}

now() {
    echo "$EPOCHREALTIME"
}

# A UDP port nobody holds on the loopback, for a service that cannot pick its own.
free_udp_port() {
    python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# One line of a table; a MISSED verdict sets failed=1 for the caller's exit status.
row() { # NAME ZENTAP BASELINE RATIO TARGET VERDICT
    printf '%-52s %10s %10s %6s  %-10s %s\n' "$@"
    [ "${6%%:*}" != "MISSED" ] || failed=1
}
verdict() { holds "$1" && echo pass || echo MISSED; }
# A row whose ratio must reach MIN; figures with 2 decimals, the ratio with PLACES.
ratio_row() { # NAME ZENTAP BASELINE MIN|MIN-MAX [PLACES]
    local r min="${4%-*}" max="${4#*-}"
    r="$(calc "$2 / $3" "${5:-2}")"
    if [ "$min" = "$max" ]; then
        row "$1" "$(calc "$2")" "$(calc "$3")" "$r" ">= $min" "$(verdict "$r >= $min")"
    else
        row "$1" "$(calc "$2")" "$(calc "$3")" "$r" "$4" "$(verdict "$r >= $min && $r <= $max")"
    fi
}

# Two namespaces joined by a veth pair, 192.0.2.1 in the first and 192.0.2.2 in the second, each
# side shaped by tbf to RATE with a bucket of BURST (tc's units). On failure it says why in
# shaped_skip and returns 1; the caller removes what it made.
shaped_link() { # NS_A NS_B VETH_A VETH_B RATE BURST MTU
    local ns_a="$1" ns_b="$2" veth_a="$3" veth_b="$4" rate="$5" burst="$6" mtu="$7"
    [ "$(id -u)" -eq 0 ] || { shaped_skip="needs root"; return 1; }
    local ns veth addr err
    if ! err="$(timeout 10 ip netns add "$ns_a" 2>&1 && timeout 10 ip netns add "$ns_b" 2>&1)"; then
        shaped_skip="ip netns unavailable: ${err//$'\n'/ }"
        return 1
    fi
    err="$({
        timeout 10 ip link add "$veth_a" type veth peer name "$veth_b" &&
            timeout 10 ip link set "$veth_a" netns "$ns_a" &&
            timeout 10 ip link set "$veth_b" netns "$ns_b" &&
            for side in "$ns_a $veth_a 192.0.2.1" "$ns_b $veth_b 192.0.2.2"; do
                read -r ns veth addr <<<"$side"
                timeout 10 ip -n "$ns" link set lo up &&
                    timeout 10 ip -n "$ns" addr add "$addr/24" dev "$veth" &&
                    timeout 10 ip -n "$ns" link set "$veth" mtu "$mtu" up &&
                    timeout 10 tc -n "$ns" qdisc add dev "$veth" root tbf rate "$rate" \
                        burst "$burst" latency 50ms || exit 1
            done
    } 2>&1)" || { shaped_skip="cannot set up the shaped link: ${err//$'\n'/ }"; return 1; }
}

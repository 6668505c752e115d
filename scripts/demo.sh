#!/usr/bin/env bash
# The demo: installs what is missing, builds the program and the simulated
# unit (not the tests, fuzzers or benchmarks), lays out a demo kit
# (the deploy folder with the program and its verified tools, the suite APKs,
# a side-load folder), starts the simulated head unit with its stock profile
# and a private adb server, connects it, and opens the program's menu in this
# terminal. Leaving the menu (or any other ending) stops the simulator and the
# private adb server by their process ids.
#
#   bash scripts/demo.sh                  interactive: press 1, 2, 3, 0, then q
#   printf '1\nq\n' | bash scripts/demo.sh one scripted deployment
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=$root/build
kit=$root/demo-kit

# The set-up steps must not eat the menu choices piped into this script.
# Only what the demo runs is installed and built: the program with its
# device tools, and the simulated unit. A build folder the test command
# configured keeps its tests and benchmarks; a new one is configured without.
bash scripts/deps.sh demo </dev/null
configure_options=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    configure_options=(-DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${configure_options[@]}" </dev/null
source scripts/cores.sh
cmake --build "$build" -j "$(pellaro_jobs)" --target pellaro_install headunit-sim headunit-applet </dev/null

say() {
    if [ -t 1 ]; then printf '\033[1m[demo]\033[0m %s\n' "$*"; else printf '[demo] %s\n' "$*"; fi
}

# ---------------------------------------------------------------- demo kit
# Layout of a release kit: the program in deploy/, the suite APKs in
# Pellaro/app and Pellaro/link beside it, extra APKs in deploy/other_apks.
rm -rf "$kit"
mkdir -p "$kit/deploy" "$kit/Pellaro/app" "$kit/Pellaro/link" "$kit/apk-src" "$kit/unit" "$kit/cache"
cp -R "$build/deploy/." "$kit/deploy/"

framework_res=/usr/share/android-framework-res/framework-res.apk

# build_apk OUT.apk PACKAGE VERSION_CODE VERSION_NAME <<< "manifest body"
# Packs an APK whose manifest holds the body (permissions, <application>).
build_apk() {
    local out=$1 package=$2 code=$3 name=$4 src
    src=$kit/apk-src/$package-$code
    mkdir -p "$src"
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\n'
        printf '<manifest xmlns:android="http://schemas.android.com/apk/res/android"\n'
        printf '    package="%s" android:versionCode="%s" android:versionName="%s">\n' "$package" "$code" "$name"
        printf '  <uses-sdk android:minSdkVersion="24" android:targetSdkVersion="29"/>\n'
        cat
        printf '</manifest>\n'
    } >"$src/AndroidManifest.xml"
    mkdir -p "$(dirname "$out")"
    aapt package -f -M "$src/AndroidManifest.xml" -I "$framework_res" -F "$out" >/dev/null
}

build_apk "$kit/Pellaro/app/app-release.apk" com.corvane.client 100 1.0.0 <<'EOF'
  <uses-permission android:name="android.permission.ACCESS_FINE_LOCATION"/>
  <uses-permission android:name="android.permission.ACCESS_COARSE_LOCATION"/>
  <uses-permission android:name="android.permission.ACCESS_WIFI_STATE"/>
  <uses-permission android:name="android.permission.CHANGE_WIFI_STATE"/>
  <uses-permission android:name="android.permission.RECORD_AUDIO"/>
  <uses-permission android:name="android.permission.SYSTEM_ALERT_WINDOW"/>
  <uses-permission android:name="android.permission.WRITE_SECURE_SETTINGS"/>
  <uses-permission android:name="android.permission.PACKAGE_USAGE_STATS"/>
  <application android:label="Corvane">
    <activity android:name="com.corvane.hu.ui.MainActivity" android:exported="true">
      <intent-filter>
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
      </intent-filter>
    </activity>
    <service android:name="com.corvane.hu.service.FloatingOverlayAccessibilityService"
        android:permission="android.permission.BIND_ACCESSIBILITY_SERVICE" android:exported="true">
      <intent-filter>
        <action android:name="android.accessibilityservice.AccessibilityService"/>
      </intent-filter>
    </service>
    <service android:name="com.corvane.hu.media.CorvaneMediaSessionListener"
        android:permission="android.permission.BIND_NOTIFICATION_LISTENER_SERVICE" android:exported="true">
      <intent-filter>
        <action android:name="android.service.notification.NotificationListenerService"/>
      </intent-filter>
    </service>
    <provider android:name="com.corvane.hu.store.AppstoreProvider"
        android:authorities="com.geely.appstore.AppstoreProvider" android:exported="true"/>
  </application>
EOF

# plain_app OUT.apk PACKAGE VERSION_CODE VERSION_NAME ACTIVITY PERMISSION...
# An app with one launcher activity and the given permissions.
plain_app() {
    local out=$1 package=$2 code=$3 name=$4 activity=$5 permission
    shift 5
    {
        for permission in "$@"; do
            printf '  <uses-permission android:name="%s"/>\n' "$permission"
        done
        printf '  <application android:label="%s">\n' "$package"
        printf '    <activity android:name="%s" android:exported="true">\n' "$activity"
        printf '      <intent-filter>\n'
        printf '        <action android:name="android.intent.action.MAIN"/>\n'
        printf '        <category android:name="android.intent.category.LAUNCHER"/>\n'
        printf '      </intent-filter>\n    </activity>\n  </application>\n'
    } | build_apk "$out" "$package" "$code" "$name"
}

plain_app "$kit/Pellaro/link/link-release.apk" com.corvane.link 100 1.0.0 com.corvane.link.MainActivity \
    android.permission.ACCESS_FINE_LOCATION android.permission.BLUETOOTH_CONNECT
plain_app "$kit/deploy/other_apks/navigation/Offline Maps.apk" com.example.offlinemaps 42 4.2 .MapActivity \
    android.permission.ACCESS_FINE_LOCATION android.permission.ACCESS_WIFI_STATE
plain_app "$kit/deploy/other_apks/Радио.apk" com.example.radio 7 1.7 .PlayerActivity \
    android.permission.RECORD_AUDIO android.permission.POST_NOTIFICATIONS
rm -rf "$kit/apk-src"

# ---------------------------------------------- simulator and adb server
sim_pid=
adb_pid=
stop_all() {
    local pid
    for pid in "$sim_pid" "$adb_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    for pid in "$sim_pid" "$adb_pid"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# wait_for SECONDS COMMAND...: runs the command every 0.1 s until it succeeds.
wait_for() {
    local tries=$(($1 * 10))
    shift
    while ! "$@" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
port_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
sim_port() { sed -n 's/^headunit-sim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$kit/unit.log" | grep -q .; }

say "starting the simulated head unit (stock profile)"
"$build/sim/headunit-sim" serve --port 0 --state "$kit/unit" >"$kit/unit.log" 2>&1 </dev/null &
sim_pid=$!
wait_for 15 sim_port || { cat "$kit/unit.log"; echo "demo: the simulator did not start" >&2; exit 1; }
unit_port=$(sed -n 's/^headunit-sim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$kit/unit.log")

# A private adb server on a free port, so that a server on the default port (a
# real unit on this machine) is left alone.
adb_port=
for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 20000))
    if ! port_listens "$candidate"; then adb_port=$candidate; break; fi
done
[ -n "$adb_port" ] || { echo "demo: no free port for the adb server" >&2; exit 1; }
export ANDROID_ADB_SERVER_PORT=$adb_port
adb nodaemon server >"$kit/adb-server.log" 2>&1 </dev/null &
adb_pid=$!
wait_for 15 port_listens "$adb_port" || { echo "demo: the adb server did not start" >&2; exit 1; }

adb connect "127.0.0.1:$unit_port" </dev/null >/dev/null
unit_listed() { adb devices </dev/null | grep -q "^127\.0\.0\.1:$unit_port[[:space:]]*device$"; }
wait_for 20 unit_listed || { adb devices; echo "demo: the unit did not come online" >&2; exit 1; }
say "unit 127.0.0.1:$unit_port online (adb server on port $adb_port)"
say "kit: $kit  -  the unit's state: $kit/unit/state.json"

# ------------------------------------------------------------- the program
# The tool cache goes into the kit, not into the user's temporary folder.
status=0
LOCALAPPDATA=$kit/cache "$kit/deploy/install" --no-pause || status=$?
exit "$status"

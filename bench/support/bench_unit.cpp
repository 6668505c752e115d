#include "bench/support/bench_unit.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/common.h"

namespace bench_support {

nlohmann::json unit_with_user_apps(int count, bool suite_installed, bool latency) {
    nlohmann::json packages;
    for (const char* stock_app : {"com.mapline.navigator", "com.soundwave.player", "com.radiowave.fm"})
        packages[stock_app] = nullptr;
    const nlohmann::json permissions = {
        "android.permission.INTERNET", "android.permission.ACCESS_FINE_LOCATION", "android.permission.RECORD_AUDIO",
        "android.permission.CAMERA", "android.permission.ACCESS_WIFI_STATE", "android.permission.CHANGE_WIFI_STATE"};
    for (int i = 0; i < count; ++i) {
        std::string name = "com.bench.app" + std::to_string(i);
        if (suite_installed && i == 0) name = installer::CORVANE_MAIN_PKG;
        if (suite_installed && i == 1) name = installer::CORVANE_LINK_PKG;
        nlohmann::json services = nlohmann::json::array();
        if (i % 4 == 0) {
            services.push_back({{"name", name == installer::CORVANE_MAIN_PKG
                                             ? "com.corvane.hu.service.FloatingOverlayAccessibilityService"
                                             : ".Access" + std::to_string(i)},
                                {"actions", {"android.accessibilityservice.AccessibilityService"}}});
        }
        if (i % 5 == 2) {
            services.push_back({{"name", ".Listener"},
                                {"actions", {"android.service.notification.NotificationListenerService"}}});
        }
        packages[name] = {{"version_code", 100 + i}, {"requested_permissions", permissions}, {"services", services}};
    }
    nlohmann::json traits = {{"latency", nullptr}};
    if (latency) traits["latency"] = {{"connection_ms", 40}, {"command_ms", 15}};
    return {{"extends", "stock"}, {"packages", packages}, {"traits", traits}};
}

double cpu_seconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name in parentheses may hold blanks; the fields after it
    // start with the state (field 3), utime and stime are fields 14 and 15.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int number = 3; number < 14; ++number) fields >> field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) return -1;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

int run_benchmarks(int argc, char** argv, std::string_view option, int& value) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (i > 0 && word.starts_with(option)) {
            value = std::max(1, std::atoi(argv[i] + option.size()));
        } else {
            kept.push_back(argv[i]);
        }
    }
    int kept_count = static_cast<int>(kept.size());
    kept.push_back(nullptr);
    benchmark::Initialize(&kept_count, kept.data());
    if (benchmark::ReportUnrecognizedArguments(kept_count, kept.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support

#include "site/side_ranking.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/log/log.h"
#include "site/jsonp.h"
#include "site/origins.h"
#include "text/url_decode.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSidePath = "/ajax/side/hotSearch";
constexpr std::string_view kKeywordPath = "/weibo?q=";
constexpr std::string_view kLinkEnd = "&Refer=";
// The answer nests four levels; anything much deeper is not a ranking.
constexpr int kMaxNesting = 32;
// Written here in UTF-8, as the answer is.
constexpr std::string_view kAdvertLabels[] = {"荐", "商"};

// A non-empty text member without a zero byte; nullptr otherwise.
const std::string* text_member(const Json& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return nullptr;
    const std::string& value = it->get_ref<const std::string&>();
    if (value.empty() || value.find('\0') != std::string::npos) return nullptr;
    return &value;
}

bool is_advert(const Json& entry) {
    if (const auto it = entry.find("is_ad"); it != entry.end()) {
        if (it->is_boolean() && it->get<bool>()) return true;
        if (it->is_number_integer() && it->get<std::int64_t>() != 0) return true;
        if (it->is_number_unsigned() && it->get<std::uint64_t>() != 0) return true;
        if (it->is_number_float() && it->get<double>() != 0) return true;
        if (it->is_string()) {
            const std::string& s = it->get_ref<const std::string&>();
            if (!s.empty() && s != "0") return true;
        }
    }
    for (const char* name : {"label_name", "icon_desc"}) {
        const std::string* label = text_member(entry, name);
        if (label && std::find(std::begin(kAdvertLabels), std::end(kAdvertLabels), *label) !=
                         std::end(kAdvertLabels))
            return true;
    }
    return false;
}

// An entry's realpos as a number (the service writes some numbers as texts); none when it
// is missing or neither.
std::optional<double> realpos_of(const Json& entry) {
    const auto it = entry.find("realpos");
    if (it == entry.end()) return std::nullopt;
    if (it->is_number()) {
        const double value = it->get<double>();
        if (std::isfinite(value)) return value;
        return std::nullopt;
    }
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        long long value = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error == std::errc() && end == s.data() + s.size() && !s.empty())
            return static_cast<double>(value);
    }
    return std::nullopt;
}

// The row of one entry; none when the entry is unusable.
std::optional<SideRankingRow> row_of(const Json& entry, std::string_view origin) {
    if (!entry.is_object() || is_advert(entry)) return std::nullopt;
    const std::string* word = text_member(entry, "word");
    if (!word) return std::nullopt;
    const std::string* note = text_member(entry, "note");
    std::string title = note ? *note : *word;
    if (!note) title.erase(std::remove(title.begin(), title.end(), '#'), title.end());
    const Text gbk_title = utf8_to_gbk(title);
    if (gbk_title.empty()) return std::nullopt;
    const std::string* scheme = text_member(entry, "word_scheme");
    const std::string& keyword = scheme ? *scheme : *word;
    return SideRankingRow{gbk_title,
                          text_concat({origin, kKeywordPath, url_encode(keyword), kLinkEnd})};
}

std::vector<SideRankingRow> rows_of(const Json& answer, std::string_view origin) {
    std::vector<SideRankingRow> rows;
    if (!answer.is_object()) return rows;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object()) return rows;

    const Json* pinned = nullptr;
    if (const auto gov = data->find("hotgov"); gov != data->end() && gov->is_object()) {
        pinned = &*gov;
    } else if (const auto govs = data->find("hotgovs");
               govs != data->end() && govs->is_array() && !govs->empty()) {
        pinned = &govs->front();
    }
    if (pinned) {
        if (auto row = row_of(*pinned, origin)) rows.push_back(std::move(*row));
    }

    const auto realtime = data->find("realtime");
    if (realtime == data->end() || !realtime->is_array()) return rows;
    struct Ranked {
        std::optional<double> realpos;
        const Json* entry;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(realtime->size());
    for (const Json& entry : *realtime)
        if (entry.is_object()) ranked.push_back({realpos_of(entry), &entry});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.realpos && b.realpos) return *a.realpos < *b.realpos;
        return a.realpos.has_value() && !b.realpos.has_value();
    });
    for (const Ranked& r : ranked) {
        if (rows.size() >= kSideRankingMaxRows) break;
        if (auto row = row_of(*r.entry, origin)) rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

std::vector<SideRankingRow> parse_side_ranking(std::string_view json,
                                               std::string_view hot_search_origin) {
    if (json.size() > kJsonLimit) return {};
    const std::optional<Json> answer = parse_json(json, kMaxNesting);
    if (!answer) return {};
    try {
        return rows_of(*answer, hot_search_origin);
    } catch (const std::exception& e) {
        // Out of memory on the way: no row rather than half a ranking.
        platform::log::warning(platform::log::kHotSearch,
                               std::string("the JSON ranking could not be read: ") + e.what());
        return {};
    }
}

SideRanking fetch_side_ranking(std::string_view hot_search_origin, const StopCheck& stopped) {
    const Text origin = side_origin();
    const ServiceAnswer answer = request_from_service(
        text_concat({origin, kSidePath}), {.limit = kJsonLimit,
                                           .extra_headers = text_concat({"Referer: ", origin, "/"}),
                                           .raw_body = true,
                                           .stopped = stopped});
    if (answer.failure != 0) return {{}, outcome_of_failure(answer.failure), answer.status, {}};
    return {
        parse_side_ranking(answer.text, hot_search_origin), PageOutcome::page, {}, answer.status};
}

}  // namespace sorvane

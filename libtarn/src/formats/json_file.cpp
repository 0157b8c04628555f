#include "formats/json_file.h"

#include <set>
#include <vector>

#include "core/last_error.h"
#include "formats/file_io.h"

namespace tarnsim {
namespace {

using json = nlohmann::json;

struct RepeatedKey {
    std::string key;
};

json parse_refusing_repeated_keys(const std::string& text) {
    std::vector<std::set<std::string>> open_objects;
    const json::parser_callback_t check = [&open_objects](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            open_objects.pop_back();
        } else if (event == json::parse_event_t::key && !open_objects.empty()) {
            const std::string& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second) throw RepeatedKey{key};
        }
        return true;
    };
    return json::parse(text, check);
}

}  // namespace

bool read_json_file(const std::string& path, const std::string& subject, int missing_code, json& document,
                    const InsideFolder* inside) {
    namespace E = Tarn::ErrorCode;
    std::string text, detail;
    switch (read_small_file(path, kMaxJsonFileBytes, text, detail, inside)) {
        case SmallFileFault::None: break;
        case SmallFileFault::Missing: return fail(false, missing_code, subject + ": does not exist (" + detail + ")");
        case SmallFileFault::TooLarge: return fail(false, E::FormatError, subject + ": " + detail + ", too large");
        case SmallFileFault::NotRegular:
        case SmallFileFault::Outside:
        case SmallFileFault::Unreadable: return fail(false, E::IoError, subject + ": cannot be read: " + detail);
    }
    try {
        document = parse_refusing_repeated_keys(text);
        return true;
    } catch (const RepeatedKey& repeated) {
        return fail(false, E::FormatError, subject + ": key \"" + repeated.key + "\" appears twice in one object");
    } catch (const json::exception& error) {
        // A syntax error, or a number beyond a double. Drop the library's
        // "[json.exception.parse_error.101] " tag.
        std::string what = error.what();
        const std::size_t tag_end = what.find("] ");
        if (what.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos) what.erase(0, tag_end + 2);
        return fail(false, E::FormatError, subject + ": not valid JSON: " + what);
    }
}

bool write_json_file(const std::string& path, const char* what, const json& document, int missing_directory_code) {
    const std::string text = document.dump(2) + "\n";
    OutputFile file(path, what, missing_directory_code);
    if (!file.open()) return false;
    return file.finish(file.write(text.data(), text.size()));
}

}  // namespace tarnsim

/*
 * Reads, writes and releases the library's JSON documents. read_json_file loads the whole file
 * with read_small_file and feeds the text to nlohmann's SAX parser through DocumentBuilder. The
 * builder assembles the value itself, so it can stop at a repeated key or at nesting past
 * kMaxJsonDepth by throwing one of two local types, which the catch clauses turn into a
 * FormatError. The value grows inside a JsonValue, so whatever was built before a refusal or a
 * bad_alloc is emptied by release_json when it goes. Only a complete parse reaches the caller's
 * document.
 */
#include "formats/json_file.h"

#include <utility>
#include <vector>

#include "formats/file_io.h"

namespace tarnsim {
namespace {

using json = nlohmann::json;

// Thrown out of key() to end the parse; it carries the key for the message.
struct RepeatedKey {
    std::string key;
};
// Thrown out of open() when one more container would pass kMaxJsonDepth.
struct TooDeep {};

// Builds the document from the parser's events (the parser itself keeps no
// stack of calls), refusing a key twice in one object and nesting deeper
// than kMaxJsonDepth. What it built is in `root` however it stops.
class DocumentBuilder final : public nlohmann::json_sax<json> {
public:
    // open() refuses before open_ would hold more than kMaxJsonDepth pointers, so this reservation
    // means the vector never reallocates during a parse.
    explicit DocumentBuilder(json& root) : root_(root) { open_.reserve(kMaxJsonDepth); }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }  // not in JSON text
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& name) override {
        // Key events come only inside an object, and that object is the innermost one open.
        json::object_t& members = open_.back()->get_ref<json::object_t&>();
        // Checked before emplace, which on a repeated key would keep the first value and drop the
        // second without a word.
        if (members.count(name)) throw RepeatedKey{name};
        // The member starts as null; the next value event overwrites it through member_. The map
        // keeps each member where it is as others are added, so the pointer stays valid.
        member_ = &members.emplace(std::move(name), nullptr).first->second;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // Returning false ends the parse, and sax_parse then returns false to read_json_file.
        error_ = error.what();
        return false;
    }

    // The parser's reason, without its "[json.exception.parse_error.101] " tag.
    std::string reason() const {
        const std::size_t tag_end = error_.find("] ");
        // The tag is dropped only when the message both starts with the library's prefix and
        // contains "] "; any other message is kept whole.
        if (error_.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos) return error_.substr(tag_end + 2);
        return error_;
    }

private:
    // Puts `value` where the document takes its next value; returns it there.
    // (Containers that are open never move: only the innermost one grows.)
    json* place(json&& value) {
        // With no container open, the value is the whole document.
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            json::array_t& items = parent.get_ref<json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool add(json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(json&& container) {
        // open_ counts the containers already open: 64 nested arrays are accepted, and the 65th
        // start_array is refused.
        if (open_.size() >= kMaxJsonDepth) throw TooDeep{};
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        // The parser reports an end event only after a matching start, so open_ is never empty
        // here.
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> open_;  // the containers open, outermost first
    json* member_ = nullptr;   // the object member whose value comes next
    std::string error_;
};

}  // namespace

// Children are emptied before their parent, so each clear frees only members that no longer hold
// anything.
void release_json(json& value) noexcept {
    if (value.is_array()) {
        json::array_t& items = value.get_ref<json::array_t&>();
        for (json& item : items) release_json(item);
        items.clear();
    } else if (value.is_object()) {
        json::object_t& members = value.get_ref<json::object_t&>();
        for (auto& member : members) release_json(member.second);
        members.clear();
    }
}

Status read_json_file(const std::string& path, const std::string& subject, int missing_code, json& document,
                      const InsideFolder* inside) {
    namespace E = Tarn::ErrorCode;
    std::string text, detail;
    switch (read_small_file(path, kMaxJsonFileBytes, text, detail, inside)) {
        case SmallFileFault::None: break;
        case SmallFileFault::Missing: return Failure{missing_code, subject + ": does not exist (" + detail + ")"};
        case SmallFileFault::TooLarge: return Failure{E::FormatError, subject + ": " + detail + ", too large"};
        case SmallFileFault::NotRegular:
        case SmallFileFault::Outside:
        case SmallFileFault::Unreadable: return Failure{E::IoError, subject + ": cannot be read: " + detail};
    }
    // A JsonValue, so a parse cut short by a refusal or a thrown bad_alloc is released by its
    // destructor.
    JsonValue read;
    DocumentBuilder builder(read);
    try {
        // A syntax error, or a number beyond a double.
        if (!json::sax_parse(text, &builder)) return Failure{E::FormatError, subject + ": not valid JSON: " + builder.reason()};
    } catch (const RepeatedKey& repeated) {
        return Failure{E::FormatError, subject + ": key \"" + repeated.key + "\" appears twice in one object"};
    } catch (const TooDeep&) {
        return Failure{E::FormatError, subject + ": values nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    }
    // The cast selects nlohmann::json's move assignment; `read` is left without content, and
    // releasing it does nothing.
    document = static_cast<json&&>(read);
    return {};
}

Status write_json_file(const std::string& path, const char* what, const json& document, int missing_directory_code) {
    // Indented by two spaces and ended with a newline.
    const std::string text = document.dump(2) + "\n";
    OutputFile file(path, what, missing_directory_code);
    TARN_TRY(file.open());
    return file.finish(file.write(text.data(), text.size()));
}

}  // namespace tarnsim

// Every field of the option table reaches every place an option goes: the
// limits check, the CaptureSettings member that keeps it, the call journal,
// and stored options and back. The walk follows the table, so a field added
// to it is covered here without a line of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tarn/Simulator.h"
#include "Tarn/Tarn.h"
#include "cameras/capture_option_fields.h"
#include "cameras/capture_settings.h"
#include "cameras/options_json.h"
#include "device_fixture.h"

namespace {

using namespace tarnsim;
using namespace tarnsim::cameras;

// Every mode, colour and camera a record can name, so each changed value is
// one the device accepts.
const char* const kDevice = R"({"devices": [{"serial": "TABLE", "width": 160, "height": 128, "extra": true,
  "capture_modes": ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "SwingLineScan", "FixedLineScan",
                    "LineArrayShift"],
  "projector_colors": ["Red", "Green", "Blue", "White"]}]})";

// The record of `Options`' class that the settings keep whole.
template <class Options>
const Options& record_of(const CaptureSettings& s) {
    if constexpr (std::is_same<Options, Tarn::X1::CaptureOptions>::value)
        return s.x1;
    else
        return s.x2;
}

bool operator==(const Tarn::ROI& a, const Tarn::ROI& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

using Journaled = std::vector<std::pair<std::string, std::string>>;  // key, value as the entry writes it

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A default record with one field (or one list entry) changed to another
// value within its limits.
template <class Options>
struct Variant {
    std::string name;  // "hdr_gain_content[1]"
    const char* field;
    Options record;
    Journaled journal;  // empty: the journal must not name the field
    // Whether settings_from(record) keeps the change where the table says.
    std::function<bool(const CaptureSettings& changed, const CaptureSettings& defaults)> kept;
};

// Walks the table over `record`, changing each field in turn and putting it
// back: the variants within the limits, and records with one value beyond
// them (named by the field).
template <class Options>
struct Walk {
    Options& record;
    std::vector<Variant<Options>> variants;
    std::vector<std::pair<const char*, Options>> outside;

    template <class Field>
    void boolean(const Field& f, bool& value) {
        value = !value;
        add(f, f.name, value ? "true" : "false");
        value = !value;
    }
    template <class Field, class T>
    void integer(const Field& f, T& value, long long, long long hi) {
        const T was = value;
        value = static_cast<T>(was < hi ? was + 1 : was - 1);
        add(f, f.name, std::to_string(static_cast<long long>(value)));
        if (hi < static_cast<long long>(std::numeric_limits<T>::max())) {
            value = static_cast<T>(hi + 1);
            outside.push_back({f.name, record});
        }
        value = was;
    }
    template <class Field, class T>
    void real(const Field& f, T& value, double lo, double hi) {
        const T was = value;
        const double step = (hi - lo) / 1000;
        value = static_cast<T>(was + step <= hi ? was + step : was - step);
        add(f, f.name, number_text(double(value)));
        value = std::numeric_limits<T>::quiet_NaN();
        outside.push_back({f.name, record});
        value = was;
    }
    template <class Field, class T, std::size_t N>
    void integers(const Field& f, T (&values)[N], long long, long long hi) {
        for (std::size_t i = 0; i < N; ++i) {
            const T was = values[i];
            values[i] = static_cast<T>(was < hi ? was + 1 : was - 1);
            add(f, entry_name(f, i), "", std::ptrdiff_t(i));
            values[i] = static_cast<T>(hi + 1);
            outside.push_back({f.name, record});
            values[i] = was;
        }
    }
    template <class Field, class T, std::size_t N>
    void reals(const Field& f, T (&values)[N], double lo, double hi) {
        for (std::size_t i = 0; i < N; ++i) {
            const T was = values[i];
            values[i] = static_cast<T>(was + (hi - lo) / 1000);
            add(f, entry_name(f, i), "", std::ptrdiff_t(i));
            values[i] = static_cast<T>(hi * 2 + 1);
            outside.push_back({f.name, record});
            values[i] = was;
        }
    }
    template <class Field, class E>
    void choice(const Field& f, E& value, const EnumNames& names) {
        const E was = value;
        std::size_t at = 0;
        while (at < names.size() && names[at].first != unsigned(was)) ++at;
        value = E(names[(at + 1) % names.size()].first);  // the next name
        add(f, f.name, std::to_string(unsigned(value)));
        value = E(0x7fff);
        outside.push_back({f.name, record});
        value = was;
    }
    template <class Field>
    void roi(const Field& f, Tarn::ROI& r) {
        const Tarn::ROI was = r;
        r = {8, 2, 64, 64};  // on the steps, inside the sensor
        add(f, f.name, "");
        if (f.journal_key) {
            RoiJournal parts{variants.back().journal};
            described_roi_fields(parts, r);
        }
        r.x = -1;
        outside.push_back({f.name, record});
        r = was;
    }

    // The ROI journaled one value a key.
    struct RoiJournal {
        Journaled& out;
        template <class Field>
        void integer(const Field& f, int value, long long, long long) {
            out.push_back({f.journal_key, std::to_string(value)});
        }
    };

    template <class Field>
    static std::string entry_name(const Field& f, std::size_t i) {
        return std::string(f.name) + "[" + std::to_string(i) + "]";
    }

    // `journal_text` is the value's text in a journal entry ("" for a value
    // journaled in parts, or not at all); `entry` the list entry changed.
    template <class Field>
    void add(const Field& f, const std::string& name, const std::string& journal_text, std::ptrdiff_t entry = -1) {
        Variant<Options> v{name, f.name, record, {}, kept_check(f.kept, entry)};
        if (f.journal_key && !journal_text.empty()) v.journal.push_back({f.journal_key, journal_text});
        variants.push_back(v);
    }

    static auto kept_check(FromRecord, std::ptrdiff_t) {
        return [](const CaptureSettings& changed, const CaptureSettings& defaults) {
            return options_json(record_of<Options>(changed)) != options_json(record_of<Options>(defaults));
        };
    }
    template <class M>
    static auto kept_check(M CaptureSettings::*member, std::ptrdiff_t) {
        return [member](const CaptureSettings& changed, const CaptureSettings& defaults) {
            return !(changed.*member == defaults.*member);
        };
    }
    template <class M, std::size_t N>
    static auto kept_check(M (CaptureSettings::*member)[N], std::ptrdiff_t entry) {
        return [member, entry](const CaptureSettings& changed, const CaptureSettings& defaults) {
            return (changed.*member)[entry] != (defaults.*member)[entry];
        };
    }
    // keep_x1_frame, the one keeper that is a function, keeps the frame.
    template <class T>
    static auto kept_check(void (*)(CaptureSettings&, T), std::ptrdiff_t) {
        return [](const CaptureSettings& changed, const CaptureSettings& defaults) {
            return changed.frame != defaults.frame;
        };
    }
};

std::string LastJournalEntry() {
    const int last = tarnsim_journal_size() - 1;
    if (last < 0) return "";
    std::string entry(std::size_t(tarnsim_journal_entry(last, nullptr, 0)) + 1, '\0');
    tarnsim_journal_entry(last, &entry[0], int(entry.size()));
    entry.resize(entry.size() - 1);
    return entry;
}

class OptionTable : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        const std::string config = UseConfig(kDevice);
        state_dir_ = config.substr(0, config.rfind('/')) + "/state";
        setenv("TARN_SIM_STATE_DIR", state_dir_.c_str(), 1);
        ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    }
    void TearDown() override {
        unsetenv("TARN_SIM_STATE_DIR");
        DeviceTest::TearDown();
    }

    template <class Options, class Camera>
    void ExpectEveryFieldTravels(Camera& camera) {
        Options base;
        Walk<Options> walk{base, {}, {}};
        described_fields(walk, base);
        ASSERT_FALSE(walk.variants.empty());
        const CaptureSettings defaults = settings_from(base);
        const nlohmann::json stored_defaults = options_json(base);
        tarnsim_journal_enable(1);
        for (const Variant<Options>& v : walk.variants) {
            SCOPED_TRACE(v.name);
            const Status checked = check_option_fields(v.record);
            EXPECT_TRUE(checked.ok()) << (checked.ok() ? "" : checked.failure().message);
            EXPECT_TRUE(v.kept(settings_from(v.record), defaults)) << "the capture does not keep it";
            EXPECT_NE(options_json(v.record), stored_defaults) << "stored options leave it out";

            ASSERT_TRUE(camera.SaveCaptureOptionParameters(v.record)) << Tarn::GetLastErrorMessage();
            const std::string entry = LastJournalEntry();
            for (const auto& journaled : v.journal)
                EXPECT_NE(entry.find("\"" + journaled.first + "\": " + journaled.second), std::string::npos) << entry;
            if (v.journal.empty() && std::string(v.field) != "roi") {
                EXPECT_EQ(entry.find("\"" + std::string(v.field) + "\""), std::string::npos) << entry;
            }
            Options back;
            ASSERT_TRUE(camera.LoadCaptureOptionParameters(back)) << Tarn::GetLastErrorMessage();
            EXPECT_EQ(options_json(back), options_json(v.record)) << "stored options do not load it back";
        }
        for (const auto& beyond : walk.outside) {
            const Status checked = check_option_fields(beyond.second);
            ASSERT_FALSE(checked.ok()) << beyond.first;
            EXPECT_EQ(checked.failure().message.rfind(beyond.first, 0), 0u) << checked.failure().message;
        }
    }

    std::string state_dir_;
};

TEST_F(OptionTable, EveryX1FieldIsCheckedKeptJournaledAndStored) {
    Tarn::X1 camera = Tarn::X1::Create(Tarn::SystemFindDevice("TABLE"), Tarn::CameraID_Left);
    ASSERT_TRUE(camera.Open()) << Tarn::GetLastErrorMessage();
    ExpectEveryFieldTravels<Tarn::X1::CaptureOptions>(camera);
}

TEST_F(OptionTable, EveryX2FieldIsCheckedKeptJournaledAndStored) {
    Tarn::X2 camera = Tarn::X2::Create(Tarn::SystemFindDevice("TABLE"));
    ASSERT_TRUE(camera.Open()) << Tarn::GetLastErrorMessage();
    ExpectEveryFieldTravels<Tarn::X2::CaptureOptions>(camera);
}

// A camera given no options captures as a default record of its class asks:
// what its settings file says it uses.
TEST(DefaultSettings, AreTheDefaultRecordsOfTheClass) {
    const CaptureSettings x2 = default_settings(Mode::X2);
    EXPECT_EQ(x2.edge_noise_reduction, Tarn::X2::CaptureOptions().edge_noise_reduction_threshold);
    EXPECT_EQ(x2.frame, Tarn::X2::CaptureOptions().transform_to_camera);
    const CaptureSettings x1 = default_settings(Mode::X1);
    EXPECT_EQ(x1.edge_noise_reduction, 0) << "X1 has no edge noise reduction";
    EXPECT_EQ(x1.frame, Tarn::CameraID_NONE) << "X1's own camera, resolved at capture";
}

}  // namespace

// The structured-light measurement: which pixels decode, where their points
// lie and how sure they are. What a perfect instrument shows always acts
// (shadows, occlusion, saturation, light falloff, the working range, glossy
// highlights, inter-reflection in concave corners); what an imperfect one
// adds (phase noise, decoding outliers, mixed pixels, warm-up drift, the
// systematic error) only with job.noise. The parameters are in
// physical_model.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cameras/capture_stages.h"
#include "cameras/physical_model.h"
#include "cameras/thermal_model.h"
#include "scene/sensor.h"

namespace tarnsim::cameras {
namespace {

using scene::Pose;
using scene::Vec3;

// One exposure of the structured-light sequence.
struct Exposure {
    double scale;  // grey levels per unit radiance
    double lit;    // grey levels per unit of the projector's radiance: scale × brightness
    int scans;
    // Photons (as grey levels at 0 dB) per unit of the projector's radiance:
    // lit without the gain, which amplifies but brings none.
    double photons;
    double rank;  // photons × scans: which exposure measures a pixel best
};

std::vector<Exposure> exposures(const CaptureJob& job) {
    const CaptureSettings& s = job.settings;
    std::vector<Exposure> list;
    if (job.line_scan) {
        // The laser line: its own exposure (µs) and no projector brightness.
        const double scale = kLaserGreyPerMicrosecond * s.x2.line_scanner_exposure_time_us;
        list.push_back({scale, scale, 1, scale, scale});
        return list;
    }
    const double light = colour_light_factor(s.projector_color);
    auto exposure = [light](int ms, float gain, double brightness, int scans) {
        const double scale = light * scene::grey_per_radiance(ms, gain);
        const double photons = light * scene::grey_per_radiance(ms, 0.0) * brightness;
        return Exposure{scale, scale * brightness, scans, photons, photons * scans};
    };
    if (s.hdr_times == 0) {
        list.push_back(exposure(s.exposure_3d, s.gain_3d, s.brightness / 255.0, s.scan_times));
    } else {
        for (int i = 0; i < s.hdr_times; ++i)
            list.push_back(exposure(s.hdr_exposure[i], s.hdr_gain[i], s.hdr_brightness[i] / 255.0,
                                    s.scan_times * s.hdr_scan_times[i]));
    }
    return list;
}

// A smooth random field: Gaussian draws on a coarse lattice, interpolated
// bilinearly, so neighbouring pixels share most of their phase error. The
// weights are normalised (divided by the root of their squares' sum) so
// every pixel's value has unit variance: no lattice shows in the noise.
class CorrelatedNoise {
public:
    CorrelatedNoise(std::uint64_t seed, int width, int height)
        : width_(width), columns_(width / kCorrelationPixels + 2), rows_(height / kCorrelationPixels + 2) {
        const scene::GaussianNoise draw(seed);
        lattice_.resize(std::size_t(columns_) * std::size_t(rows_));
        for (std::size_t i = 0; i < lattice_.size(); ++i) lattice_[i] = draw(i);
        for (int k = 0; k < kCorrelationPixels; ++k) column_norm_[k] = normaliser(double(k) / kCorrelationPixels);
    }
    // The field along one row, into `out` (width values): no division per pixel.
    void row(int row, double* out) const {
        const int j = row / kCorrelationPixels;
        const double fy = double(row - j * kCorrelationPixels) / kCorrelationPixels;
        const double row_norm = normaliser(fy);
        const double* a = lattice_.data() + std::size_t(j) * std::size_t(columns_);
        const double* b = a + columns_;
        for (int i = 0, column = 0; column < width_; ++i) {
            const double left = (a[i] + (b[i] - a[i]) * fy) * row_norm;
            const double right = (a[i + 1] + (b[i + 1] - a[i + 1]) * fy) * row_norm;
            const double step = (right - left) / kCorrelationPixels;
            for (int k = 0; k < kCorrelationPixels && column < width_; ++k, ++column)
                out[column] = (left + step * k) * column_norm_[k];
        }
    }

private:
    // 1 / √((1 - f)² + f²): the deviation of a linear blend of two unit draws, inverted.
    static double normaliser(double f) { return 1.0 / std::sqrt((1.0 - f) * (1.0 - f) + f * f); }

    int width_, columns_, rows_;
    std::vector<double> lattice_;
    double column_norm_[kCorrelationPixels];
};

// Uniform numbers in [0, 1) from a seed and an index: one hash gives two
// of 26 bits, enough for the rare events they decide.
class UniformPair {
public:
    explicit UniformPair(std::uint64_t seed) : mixed_seed_(scene::noise_detail::mix(seed)) {}
    void operator()(std::uint64_t index, double& first, double& second) const {
        // Half of mix(): these draws decide rare events, not noise shapes.
        std::uint64_t bits = (mixed_seed_ ^ index) * 0xbf58476d1ce4e5b9ull;
        bits = (bits ^ (bits >> 31)) * 0x94d049bb133111ebull;
        bits ^= bits >> 29;
        first = double(bits >> 38) * (1.0 / 67108864.0);
        second = double((bits >> 12) & 0x3ffffff) * (1.0 / 67108864.0);
    }

private:
    std::uint64_t mixed_seed_;
};

}  // namespace

double mode_noise_factor(unsigned mode) {
    switch (mode) {
        case Tarn::CaptureMode_Fast: return 1.6;
        case Tarn::CaptureMode_Ultra: return 0.6;
        case Tarn::CaptureMode_Robust: return 1.2;
        case Tarn::CaptureMode_AntiInterReflection: return 1.3;
        case Tarn::CaptureMode_SwingLineScan: return 0.5;
        case Tarn::CaptureMode_LineArrayShift: return 0.7;
        default: return 1.0;
    }
}

double colour_light_factor(unsigned colour) { return colour == Tarn::ProjectorColor_White ? 1.8 : 1.0; }

double colour_noise_factor(unsigned colour) {
    switch (colour) {
        case Tarn::ProjectorColor_Red: return 1.25;
        case Tarn::ProjectorColor_Green: return 1.1;
        case Tarn::ProjectorColor_White: return 1.15;
        default: return 1.0;
    }
}

double mode_interreflection_factor(unsigned mode) {
    switch (mode) {
        case Tarn::CaptureMode_AntiInterReflection: return 0.1;
        case Tarn::CaptureMode_SwingLineScan: return 0.25;
        case Tarn::CaptureMode_LineArrayShift: return 0.5;
        case Tarn::CaptureMode_Robust: return 0.7;
        default: return 1.0;
    }
}

double defocus_factor(double z, double near, double far) {
    if (z >= near && z <= far) return 1.0;  // in focus: the common case, without a division
    const double blur = defocus_blur(z, near, far);
    return 1.0 / (1.0 + blur * blur);
}

double defocus_blur(double z, double near, double far) {
    const double outside = z < near ? near - z : z > far ? z - far : 0.0;
    return outside > 0.0 ? outside / (kDefocusRangeShare * (far - near)) : 0.0;
}

double warm_up_drift(double seconds) { return kWarmUpDriftScale * (1.0 - warmth(seconds)); }

double stripe_period_depth(double z, double baseline) {
    const double relative = z * kPerReferenceDistance;
    return kStripePeriodDepthMm * (kStripeBaselineMm / std::max(1.0, baseline)) * relative * relative;
}

void measure_points(const Reconstruction& r, CaptureResult& result) {
    const CaptureJob& job = r.job;
    const scene::RenderOutput& view = r.view;
    const scene::RenderOutput* right_view = r.right_view;
    const scene::CameraModel& primary = r.primary;
    const CaptureSettings& s = job.settings;
    const scene::DeviceRig& rig = *job.rig;
    const int w = view.width, h = view.height;
    const std::vector<Exposure> list = exposures(job);
    const double gamma = s.gamma_3d;
    auto response = [gamma](double v) { return gamma == 1.0 ? v : 255.0 * std::pow(v / 255.0, gamma); };
    const unsigned mode = job.line_scan ? unsigned(Tarn::CaptureMode_FixedLineScan) : s.capture_mode;
    const double threshold =
        job.line_scan ? std::max(1, s.x2.line_scanner_brightness_threshold) : std::max(1, s.light_contrast_threshold);
    // The laser's baseline to the left camera sets how finely it triangulates.
    const double line_factor = job.line_scan ? kDefaultLaserBaseline / std::max(10.0, std::abs(job.laser_position.x)) : 1.0;
    const double sigma_mode = kBaseSigmaMm * mode_noise_factor(mode) * colour_noise_factor(s.projector_color) *
                              line_factor * (job.mode == Mode::X1 ? 1.5 : 1.0);
    // The triangulation's baseline: X1 and the line scan from the camera to
    // the projector or laser, X2 between the two cameras.
    const Vec3 primary_position = primary.world_from_camera.translation;
    const Vec3 baseline_end = job.line_scan        ? job.laser_position
                              : job.mode == Mode::X2 ? rig.right.world_from_camera.translation
                                                     : rig.projector_position();
    const double baseline = scene::norm(baseline_end - primary_position);
    const double interreflection = kInterReflectionBiasMm * mode_interreflection_factor(mode);
    // A swept laser line sees no ambient light; the patterns do.
    const double ambient_light = mode == Tarn::CaptureMode_SwingLineScan || job.line_scan ? 0.0 : job.scene->ambient;
    const double near = job.working_near, far = job.working_far;
    const double line_min = job.line_scan && s.x2.line_scanner_min_distance > 0 ? s.x2.line_scanner_min_distance : -1e300;
    const double line_max = job.line_scan && s.x2.line_scanner_max_distance > 0 ? s.x2.line_scanner_max_distance : 1e300;
    const bool noise = job.noise;
    const scene::GaussianNoise depth_noise(job.noise_seed + 7);
    const CorrelatedNoise phase_field(job.noise_seed + 5, w, h);
    const UniformPair events(job.noise_seed + 6);
    const UniformPair working_range(kWorkingRangeSeed);
    // Where a depth edge crosses a pixel is the scene's, not the capture's.
    const UniformPair edge_crossing(kEdgeCrossingSeed);
    const float* const systematic = noise && job.systematic ? job.systematic->data() : nullptr;
    const double drift = noise ? warm_up_drift(job.seconds_on) : 0.0;
    const bool ripple = noise && mode == Tarn::CaptureMode_LineArrayShift;
    const bool full_frame = roi_is_full_frame(s.roi);
    // The reflection filter: the largest share of a pixel's light that may
    // come by reflection (from a facing wall or a highlight); above 1: off.
    const double reflection_limit = s.reflection_filter_threshold > 0 ? 1.0 - s.reflection_filter_threshold / 255.0 : 2.0;
    const Pose frame_from_primary = r.frame_from_primary;
    // Points in the capturing camera's own frame (X1's default) need no move.
    const bool points_in_primary = &r.frame_camera == &primary;
    const Pose right_from_world = r.right_from_world;
    const Pose right_from_frame = right_from_world * r.frame_camera.world_from_camera;
    std::uint8_t* const valid = r.valid;
    double* const points = result.points.data();
    double* const confidence = result.confidence.data();
    double* const depth = result.depth.data();
    double* const correspondence = job.mode == Mode::X2 ? result.correspondence.data() : nullptr;

    for_rows(h, [&](int row) {
        // Locals, not references: the byte stores below may alias anything,
        // which would make the compiler reload every setting per pixel.
        const std::uint8_t* const hit = view.hit.data();
        const std::uint8_t* const shadow = view.shadow.data();
        const float* const albedos = view.albedo.data();
        const float* const lights = view.projector_cosine.data();
        const float* const highlights = view.highlight.data();
        const float* const indirects = view.indirect.data();
        const std::uint8_t* const edges = view.edge.data();
        const Vec3* const seen = view.points.data();
        const Exposure* const first_exposure = list.data();
        const Exposure* const last_exposure = first_exposure + list.size();
        const Tarn::ROI roi = s.roi;
        const double z_min = s.truncate_z_min, z_max = s.truncate_z_max, min_confidence = s.confidence_threshold;
        const Pose to_frame = frame_from_primary;
        const bool same_frame = points_in_primary;
        const double min_contrast = threshold, noise_scale = sigma_mode, ambient_scale = ambient_light;
        const scene::GaussianNoise draw = depth_noise;
        const auto respond = response;
        const UniformPair event_draw = events, range_draw = working_range, crossing_draw = edge_crossing;
        const double reflection_cap = reflection_limit, interreflection_mm = interreflection, range_near = near,
                     range_far = far, nearest = line_min, farthest = line_max, stretch = drift,
                     triangulation = baseline;
        const bool add_ripple = ripple, noisy = noise;
        const Pose to_right = right_from_frame;
        double* const matched = correspondence;
        const std::size_t row_start = std::size_t(row) * std::size_t(w);
        std::fill(valid + row_start, valid + row_start + std::size_t(w), std::uint8_t(0));
        // Rows are handed out in blocks, so this is a helper's own.
        thread_local std::vector<double> field_row;
        field_row.resize(std::size_t(w));
        double* const field = field_row.data();
        if (noisy) phase_field.row(row, field);
        // The row's draws first, in a loop of their own: their hashes and
        // divisions overlap there, where the branches of the pixel below
        // would keep them apart. Pure functions of the pixel, so drawing
        // them for pixels that then get no point changes nothing.
        thread_local std::vector<double> white_row, event_row, fraction_row;
        if (noisy) {
            white_row.resize(std::size_t(w)), event_row.resize(std::size_t(w)), fraction_row.resize(std::size_t(w));
            for (int column = 0; column < w; ++column) {
                const std::size_t p = row_start + std::size_t(column);
                white_row[std::size_t(column)] = draw(p);
                event_draw(p, event_row[std::size_t(column)], fraction_row[std::size_t(column)]);
            }
        }
        const double* const white = white_row.data();
        const double* const event_chance = event_row.data();
        const double* const event_fraction = fraction_row.data();
        thread_local std::vector<float> no_bias;  // zeros, for captures without a systematic error
        if (!systematic && no_bias.size() != std::size_t(w)) no_bias.assign(std::size_t(w), 0.0f);
        const float* const bias = systematic ? systematic + row_start : no_bias.data();
        // Whether pixel p gets a point, and which, in the output frame.
        auto measure = [&](std::size_t p, int column, Vec3& framed, double& c) {
            if (!hit[p] || shadow[p] || !(full_frame || in_roi(roi, row, column))) return false;
            const double albedo = albedos[p], light = lights[p], glare = highlights[p];
            // The projector's light at full brightness, and the part of it
            // that did not come straight from the projector.
            const double projected = scene::radiance(albedo, 0.0, 1.0, light, indirects[p], glare);
            const double reflected = projected - albedo * light;
            if (reflected > reflection_cap * projected) return false;
            Vec3 point = seen[p];
            const double z = point.z;
            // Out of focus the stripes blur: less contrast, and past the
            // working range ever fewer pixels decode at all.
            const double focus = defocus_factor(z, range_near, range_far);
            if (focus < 1.0) {
                double u, unused;
                range_draw(p, u, unused);
                if (u > focus) return false;
            }
            double along = 0.0;  // mm further along the ray
            // A mixed pixel: its footprint straddles a depth edge, so part of
            // its light (fixed: where the edge crosses it) comes from the
            // surface across it. It decodes between the two at their light's
            // share, and their stripes, out of phase, cancel in part.
            double pattern_light = projected, total_light = projected, modulation = 1.0;
            if (noisy && edges[p]) {
                const std::size_t k = edges[p];
                const std::size_t q = k == 1 ? p - 1 : k == 2 ? p + 1 : k == 3 ? p - std::size_t(w) : p + std::size_t(w);
                double crossing, unused;
                crossing_draw(p, crossing, unused);
                const double share = kMixedShareMax * crossing;
                const double own = (1.0 - share) * projected;
                const double other =
                    share * scene::radiance(albedos[q], 0.0, 1.0, lights[q], indirects[q], highlights[q]);
                total_light = own + other;
                if (total_light > 0.0) {
                    const double step = seen[q].z - z;
                    const double phase = 2.0 * scene::kPi * step / stripe_period_depth(z, triangulation);
                    pattern_light = std::sqrt(std::max(0.0, own * own + other * other + 2.0 * own * other * std::cos(phase)));
                    modulation = pattern_light / total_light;
                    along += other / total_light * step;
                }
            }
            // The exposure that measures the pixel best: the most photons
            // (grey levels over the gain that amplified them) × scans, among
            // those neither saturated nor under the contrast threshold, which
            // sees grey levels after gain and gamma.
            double contrast = -1.0, best = 0.0;
            const Exposure* chosen = nullptr;
            for (const Exposure* e = first_exposure; e != last_exposure; ++e) {
                const double ambient = albedo * ambient_scale * e->scale;
                if (ambient + total_light * e->lit > 255.0) continue;  // saturated: no phase
                const double lit = pattern_light * e->lit;
                const double seen_contrast = (respond(ambient + lit) - respond(ambient)) * focus;
                if (seen_contrast < min_contrast) continue;
                if (e->rank > best) contrast = seen_contrast, best = e->rank, chosen = e;
            }
            if (!chosen) return false;

            if (right_view) {
                // Dual-camera matching needs the point in the right camera too.
                const Vec3 in_right = right_from_world.apply(primary.world_from_camera.apply(point));
                const scene::Projection pr = scene::project_from_camera(rig.right, in_right);
                if (!pr.in_front) return false;
                const int ru = int(std::lround(pr.u)), rv = int(std::lround(pr.v));
                if (ru < 0 || rv < 0 || ru >= right_view->width || rv >= right_view->height) return false;
                const std::size_t q = std::size_t(rv) * std::size_t(right_view->width) + std::size_t(ru);
                if (!right_view->hit[q]) return false;
                const double tolerance = 1.0 + 0.01 * in_right.z;
                const Vec3 gap = right_view->points[q] - in_right;
                if (scene::dot(gap, gap) > tolerance * tolerance) return false;
            }
            // Every shift below runs along the viewing ray, so the point
            // stays on its pixel.
            // Light from the facing wall of a concave corner mixes a wrong
            // phase into the right one.
            along += interreflection_mm * indirects[p] * (z * kPerReferenceDistance);
            if (noisy) {
                const double relative = z * kPerReferenceDistance;
                // 1 at good contrast, large near the threshold
                const double weak = kReferenceContrast / (pattern_light * focus * chosen->photons);
                // One scan (the default) leaves weak as it is: no division.
                const double per_scan = chosen->scans == 1 ? weak : weak / double(chosen->scans);
                double sigma = noise_scale * relative * relative * std::sqrt(per_scan);
                if (focus < 1.0) sigma /= focus;
                along += sigma * (kWhiteShare * white[column] + kCorrelatedShare * field[column]);
                const double event = event_chance[column], fraction = event_fraction[column];
                // A misread code word: the point jumps by one or two stripe
                // periods.
                const double outlier_chance = kOutlierChance * std::min(10.0, weak);
                if (event < outlier_chance)
                    along += (fraction < 0.5 ? -1.0 : 1.0) * stripe_period_depth(z, triangulation) *
                             (fraction < 0.25 || fraction >= 0.75 ? 2.0 : 1.0);
                // The line array's stripes leave a faint ripple across columns.
                if (add_ripple) along += kLineArrayRippleMm * relative * relative * std::sin(2.0 * scene::kPi * column / 24.0);
                // What the calibration leaves, and until the device has
                // warmed up, a stretch.
                along += (double(bias[column]) + stretch) * z;
            }
            if (along != 0.0) point = point * (1.0 + along / z);
            // The line scanner's distance limits, on what it measured.
            if (point.z < nearest || point.z > farthest) return false;
            framed = same_frame ? point : to_frame.apply(point);
            // Confidence: the projector's light, the stripes' contrast, and
            // their modulation (what of the pixel's light the stripes move).
            // Contrast past 80 counts fully: min(1, contrast / 80) to the
            // bit, a NaN included, without the division.
            const double contrast_share = contrast < 80.0 ? contrast / 80.0 : 1.0;
            c = std::clamp(std::sqrt(std::max(0.0, light)) * contrast_share * modulation, 0.0, 1.0);
            // What the decoding found, before the output's limits.
            if (matched) {
                const scene::Projection pr = scene::project_from_camera(rig.right, to_right.apply(framed));
                matched[2 * p] = pr.u;
                matched[2 * p + 1] = pr.v;
            }
            if (framed.z < z_min || framed.z > z_max || c < min_confidence) return false;
            return true;
        };
        for (int column = 0; column < w; ++column) {
            const std::size_t p = row_start + std::size_t(column);
            Vec3 framed;
            double c = 0.0;
            if (matched) matched[2 * p] = matched[2 * p + 1] = -1.0;
            if (measure(p, column, framed, c)) {
                points[3 * p] = framed.x, points[3 * p + 1] = framed.y, points[3 * p + 2] = framed.z;
                depth[p] = framed.z;
                confidence[p] = c;
                valid[p] = 1;
            } else {
                points[3 * p] = points[3 * p + 1] = points[3 * p + 2] = 0.0;
                depth[p] = confidence[p] = 0.0;
            }
        }
    });
}

}  // namespace tarnsim::cameras

/*
 * Turns a scene JSON file into a SceneCell. read_scene_file checks the top level and the
 * builtin_cell flag, then passes each entry of objects to read_object, along with the file's
 * directory and one id set shared by all entries. read_object validates the id, keys, mesh name,
 * pose, scale and material in that order, and loads the mesh last. The first refusal ends the read
 * and is returned naming the file, the index and, once known, the id; no cell is built until every
 * object has passed. check_material holds the material ranges and is also declared for use outside
 * this file.
 */
#include "devices/scene_file.h"

#include <cmath>
#include <set>
#include <sstream>

#include "Tarn/ErrorCodes.h"
#include "devices/mesh_library.h"
#include "formats/file_io.h"
#include "formats/json_fields.h"
#include "formats/json_file.h"

namespace tarnsim {
namespace {

using json = nlohmann::json;
using json_fields::refusal;

// These are the keys each level accepts; unknown_key checks against them, and joined lists them in
// the refusal.
const char* const kSceneKeys[] = {"builtin_cell", "objects"};
const char* const kObjectKeys[] = {"id", "mesh", "pose", "scale", "material"};
const char* const kMaterialKeys[] = {"albedo", "specular", "shininess"};

// A closed range check. is_number also covers integers, which get<double> converts, and NaN and
// infinities are refused. For a specular of 12 the message reads "<at>must be a number within
// 0..10".
Expected<double> number_in(const json& value, const std::string& at, double min, double max) {
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < min ||
        value.get<double>() > max) {
        std::ostringstream range;
        range << "must be a number within " << min << ".." << max;
        return refusal(at + range.str());
    }
    return value.get<double>();
}

Expected<scene::Material> read_material(const json& value, const std::string& at) {
    if (!value.is_object()) return refusal(at + "must be an object");
    if (const std::string* key = json_fields::unknown_key(value, kMaterialKeys))
        return refusal(at + "unknown key \"" + *key + "\" (known: " + json_fields::joined(kMaterialKeys) + ")");
    scene::Material material;
    if (auto it = value.find("albedo"); it != value.end()) {
        // An array holds three channels in b, g, r order; a single number is spread to all three
        // by grey_colour.
        if (it->is_array()) {
            double bgr[3];
            TARN_TRY(json_fields::numbers(*it, bgr, 3, at + "albedo: ", " (b, g, r) or one grey number"));
            material.albedo = {bgr[0], bgr[1], bgr[2]};
        } else {
            TARN_ASSIGN_OR_RETURN(const double grey, number_in(*it, at + "albedo: ", 0.0, 1.0));
            material.albedo = scene::grey_colour(grey);
        }
    }
    if (auto it = value.find("specular"); it != value.end()) {
        TARN_ASSIGN_OR_RETURN(material.specular, number_in(*it, at + "specular: ", 0.0, 10.0));
    }
    if (auto it = value.find("shininess"); it != value.end()) {
        TARN_ASSIGN_OR_RETURN(material.shininess, number_in(*it, at + "shininess: ", 1.0, 10000.0));
    }
    // The array albedo's channels are range-checked only here, because they did not pass through
    // number_in; fields the file leaves out keep Material's defaults.
    if (Status checked = check_material(material); !checked) return refusal(at + checked.failure().message);
    return material;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // This gives "scenes" for "scenes/a.json", "." for "a.json", and "/" for "/a.json".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Expected<CellObject> read_object(const json& entry, const std::string& where, const std::string& directory,
                                 std::set<int>& ids) {
    if (!entry.is_object()) return refusal(where + ": must be an object");
    // The id first, so every later message can name the object by it.
    auto id = entry.find("id");
    if (id == entry.end()) return refusal(where + ": \"id\" is required");
    CellObject object;
    TARN_ASSIGN_OR_RETURN(object.id, json_fields::integer_value(*id, where + ".id: ", 1, 2147483647));
    // ids is shared across every entry of the file; insert's second member is false when an
    // earlier entry already took this id.
    if (!ids.insert(object.id).second)
        return refusal(where + " (id " + std::to_string(object.id) + "): the id is used twice; ids must be unique");
    const std::string named = where + " (id " + std::to_string(object.id) + ")";
    if (const std::string* key = json_fields::unknown_key(entry, kObjectKeys))
        return refusal(named + ": unknown key \"" + *key + "\" (known: " + json_fields::joined(kObjectKeys) + ")");
    // Both keys are checked up front because operator[] on a const json expects the key to be
    // present.
    for (const char* key : {"mesh", "pose"})
        if (!entry.contains(key)) return refusal(named + ": \"" + key + "\" is required");
    const json& mesh = entry["mesh"];
    if (!mesh.is_string() || mesh.get_ref<const std::string&>().empty()) return refusal(named + ".mesh: must be a file name");
    const std::string& name = mesh.get_ref<const std::string&>();
    // A name beginning with '/' is taken as it is; any other name is joined to the scene file's
    // directory, so "parts/a.stl" beside "scenes/cell.json" becomes "scenes/parts/a.stl".
    object.mesh_path = name[0] == '/' ? name : directory + "/" + name;
    double matrix[16];
    TARN_TRY(json_fields::numbers(entry["pose"], matrix, 16, named + ".pose: ", " (a row-major 4x4 matrix)"));
    // pose_from_matrix fills cell_from_object and reports false when the 16 numbers are not a
    // rigid transform.
    if (!scene::pose_from_matrix(matrix, object.cell_from_object))
        return refusal(named + ".pose: is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)");
    if (entry.contains("scale")) {
        TARN_ASSIGN_OR_RETURN(object.scale, number_in(entry["scale"], named + ".scale: ", 1e-6, 1e6));
    }
    if (entry.contains("material")) {
        TARN_ASSIGN_OR_RETURN(object.material, read_material(entry["material"], named + ".material: "));
    }
    // The mesh is read last, so an entry with a bad pose, scale or material is refused without
    // opening its mesh file.
    TARN_ASSIGN_OR_RETURN(object.shape, load_mesh(object.mesh_path).within(named));
    return object;
}

}  // namespace

Status check_material(const scene::Material& material) {
    // Every test is written negated, so a NaN, which fails every comparison, is refused too.
    const auto refused = [](const char* why) { return Failure{Tarn::ErrorCode::InvalidArgument, why}; };
    for (double channel : {material.albedo.b, material.albedo.g, material.albedo.r})
        if (!(channel >= 0.0 && channel <= 1.0)) return refused("albedo: each channel must be within 0..1");
    if (!(material.specular >= 0.0 && material.specular <= 10.0)) return refused("specular: must be within 0..10");
    if (!(material.shininess >= 1.0 && material.shininess <= 10000.0)) return refused("shininess: must be within 1..10000");
    return {};
}

Expected<std::shared_ptr<SceneCell>> read_scene_file(const std::string& path) {
    const std::string subject = "scene file " + quoted(path);
    JsonValue document;
    TARN_TRY(read_json_file(path, subject, Tarn::ErrorCode::NotFound, document));
    if (!document.is_object()) return refusal(subject + ": the top level must be an object {\"objects\": [...]}");
    if (const std::string* key = json_fields::unknown_key(document, kSceneKeys))
        return refusal(subject + ": unknown key \"" + *key + "\" at the top level (known: " + json_fields::joined(kSceneKeys) +
                       ")");
    // Without builtin_cell, the built-in cell stays on.
    bool builtin = true;
    if (auto it = document.find("builtin_cell"); it != document.end()) {
        if (!it->is_boolean()) return refusal(subject + ": builtin_cell: must be true or false");
        builtin = it->get<bool>();
    }
    std::vector<CellObject> objects;
    if (auto list = document.find("objects"); list != document.end()) {
        if (!list->is_array()) return refusal(subject + ": objects: must be a list");
        // The count is checked before any entry is read or any mesh is loaded.
        if (list->size() > kMaxCellObjects)
            return refusal(subject + ": objects: " + std::to_string(list->size()) + " objects; at most " +
                           std::to_string(kMaxCellObjects) + " are taken");
        const std::string directory = directory_of(path);
        std::set<int> ids;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string where = subject + ": objects[" + std::to_string(i) + "]";
            TARN_ASSIGN_OR_RETURN(CellObject object, read_object((*list)[i], where, directory, ids));
            objects.push_back(std::move(object));
        }
    }
    // Only a fully read file yields a cell, and that cell starts with fresh versions and no board
    // pose.
    return std::make_shared<SceneCell>(builtin, std::move(objects));
}

}  // namespace tarnsim

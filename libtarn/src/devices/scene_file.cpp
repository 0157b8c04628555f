#include "devices/scene_file.h"

#include <cmath>
#include <set>
#include <sstream>

#include "Tarn/ErrorCodes.h"
#include "core/last_error.h"
#include "devices/mesh_library.h"
#include "formats/file_io.h"
#include "formats/json_fields.h"
#include "formats/json_file.h"

namespace tarnsim {
namespace {

using json = nlohmann::json;
using json_fields::refuse;

const char* const kSceneKeys[] = {"builtin_cell", "objects"};
const char* const kObjectKeys[] = {"id", "mesh", "pose", "scale", "material"};
const char* const kMaterialKeys[] = {"albedo", "specular", "shininess"};

double number_in(const json& value, const std::string& at, double min, double max) {
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < min ||
        value.get<double>() > max) {
        std::ostringstream range;
        range << "must be a number within " << min << ".." << max;
        refuse(at + range.str());
    }
    return value.get<double>();
}

scene::Material read_material(const json& value, const std::string& at) {
    if (!value.is_object()) refuse(at + "must be an object");
    if (const std::string* key = json_fields::unknown_key(value, kMaterialKeys))
        refuse(at + "unknown key \"" + *key + "\" (known: " + json_fields::joined(kMaterialKeys) + ")");
    scene::Material material;
    if (auto it = value.find("albedo"); it != value.end()) {
        if (it->is_array()) {
            double bgr[3];
            json_fields::numbers(*it, bgr, 3, at + "albedo: ", " (b, g, r) or one grey number");
            material.albedo = {bgr[0], bgr[1], bgr[2]};
        } else {
            material.albedo = scene::grey_colour(number_in(*it, at + "albedo: ", 0.0, 1.0));
        }
    }
    if (auto it = value.find("specular"); it != value.end()) material.specular = number_in(*it, at + "specular: ", 0.0, 10.0);
    if (auto it = value.find("shininess"); it != value.end())
        material.shininess = number_in(*it, at + "shininess: ", 1.0, 10000.0);
    std::string why;
    if (!check_material(material, why)) refuse(at + why);
    return material;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

CellObject read_object(const json& entry, const std::string& where, const std::string& directory, std::set<int>& ids) {
    if (!entry.is_object()) refuse(where + ": must be an object");
    // The id first, so every later message can name the object by it.
    auto id = entry.find("id");
    if (id == entry.end()) refuse(where + ": \"id\" is required");
    CellObject object;
    object.id = json_fields::integer_value(*id, where + ".id: ", 1, 2147483647);
    if (!ids.insert(object.id).second)
        refuse(where + " (id " + std::to_string(object.id) + "): the id is used twice; ids must be unique");
    const std::string named = where + " (id " + std::to_string(object.id) + ")";
    if (const std::string* key = json_fields::unknown_key(entry, kObjectKeys))
        refuse(named + ": unknown key \"" + *key + "\" (known: " + json_fields::joined(kObjectKeys) + ")");
    for (const char* key : {"mesh", "pose"})
        if (!entry.contains(key)) refuse(named + ": \"" + key + "\" is required");
    const json& mesh = entry["mesh"];
    if (!mesh.is_string() || mesh.get_ref<const std::string&>().empty()) refuse(named + ".mesh: must be a file name");
    const std::string& name = mesh.get_ref<const std::string&>();
    object.mesh_path = name[0] == '/' ? name : directory + "/" + name;
    double matrix[16];
    json_fields::numbers(entry["pose"], matrix, 16, named + ".pose: ", " (a row-major 4x4 matrix)");
    if (!scene::pose_from_matrix(matrix, object.cell_from_object))
        refuse(named + ".pose: is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)");
    if (entry.contains("scale")) object.scale = number_in(entry["scale"], named + ".scale: ", 1e-6, 1e6);
    if (entry.contains("material")) object.material = read_material(entry["material"], named + ".material: ");
    object.shape = load_mesh(object.mesh_path);
    if (!object.shape) refuse(named + ": " + last_error_message(), last_error_code());
    return object;
}

}  // namespace

bool check_material(const scene::Material& material, std::string& why) {
    for (double channel : {material.albedo.b, material.albedo.g, material.albedo.r})
        if (!(channel >= 0.0 && channel <= 1.0)) {
            why = "albedo: each channel must be within 0..1";
            return false;
        }
    if (!(material.specular >= 0.0 && material.specular <= 10.0)) {
        why = "specular: must be within 0..10";
        return false;
    }
    if (!(material.shininess >= 1.0 && material.shininess <= 10000.0)) {
        why = "shininess: must be within 1..10000";
        return false;
    }
    return true;
}

std::shared_ptr<SceneCell> read_scene_file(const std::string& path) {
    const std::string subject = "scene file " + quoted(path);
    json document;
    if (!read_json_file(path, subject, Tarn::ErrorCode::NotFound, document))
        refuse(last_error_message(), last_error_code());
    if (!document.is_object()) refuse(subject + ": the top level must be an object {\"objects\": [...]}");
    if (const std::string* key = json_fields::unknown_key(document, kSceneKeys))
        refuse(subject + ": unknown key \"" + *key + "\" at the top level (known: " + json_fields::joined(kSceneKeys) + ")");
    bool builtin = true;
    if (auto it = document.find("builtin_cell"); it != document.end()) {
        if (!it->is_boolean()) refuse(subject + ": builtin_cell: must be true or false");
        builtin = it->get<bool>();
    }
    std::vector<CellObject> objects;
    if (auto list = document.find("objects"); list != document.end()) {
        if (!list->is_array()) refuse(subject + ": objects: must be a list");
        if (list->size() > kMaxCellObjects)
            refuse(subject + ": objects: " + std::to_string(list->size()) + " objects; at most " +
                   std::to_string(kMaxCellObjects) + " are taken");
        const std::string directory = directory_of(path);
        std::set<int> ids;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string where = subject + ": objects[" + std::to_string(i) + "]";
            objects.push_back(read_object((*list)[i], where, directory, ids));
        }
    }
    return std::make_shared<SceneCell>(builtin, std::move(objects));
}

}  // namespace tarnsim

/* Scenario control of the simulated Tarn library.
 *
 * This is not part of the camera library's contract: a real library does not
 * have it. It lets tests, and programs testing their own error handling,
 * script failures of any operation and read a journal of what each operation
 * received. Operations are named as in C++: "GetVersion", "Image::Create",
 * "X1::Capture", "SystemListDeviceType::ToString". A plain C interface, so
 * that ctypes and other languages can reach it.
 */
#ifndef TARN_SIMULATOR_H
#define TARN_SIMULATOR_H

#if defined(__GNUC__)
#define TARNSIM_API __attribute__((visibility("default")))
#else
#define TARNSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum tarnsim_action {
    TARNSIM_NORMAL = 0,
    /* Fail with the rule's code and message; out-values are written as on success. */
    TARNSIM_FAIL = 1,
    /* Fail with the rule's code and message and write no out-value at all. */
    TARNSIM_FAIL_NO_OUTPUT = 2,
    /* Texts the operation returns or writes: a null pointer, bytes that are not
     * UTF-8 ("\xff\xfe" followed by the normal text), or fixed-size text fields
     * filled to their end without a NUL. */
    TARNSIM_TEXT_NULL = 3,
    TARNSIM_TEXT_INVALID_UTF8 = 4,
    TARNSIM_TEXT_UNTERMINATED = 5,
    /* For an operation returning a text: hand the text over through
     * tarnsim_handoff_poison(), which overwrites it after the call returned. */
    TARNSIM_TEXT_HANDOFF = 6,
    /* Store the rule's code as the operation's int result or count
     * (e.g. the device count of SystemListDevices). */
    TARNSIM_OVERRIDE_COUNT = 7
};

/* Apply `action` to the next `times` calls of `operation` (-1: until cleared).
 * `code` and `message` are the failure reported (0 / NULL: the Simulated code
 * and a message naming the operation). Returns 0, or -1 for an unknown
 * operation name or action, or a `times` that is neither positive nor -1. */
TARNSIM_API int tarnsim_set_rule(const char* operation, int action, int times, int code, const char* message);
TARNSIM_API void tarnsim_clear_rules(void);

/* The call journal: off by default. Each entry is one JSON object:
 * {"op": name, "thread": n, "gil": true|false|null, "args": {...}}
 * where "gil" tells whether the calling thread held the Python interpreter
 * lock (null outside a Python process). */
TARNSIM_API void tarnsim_journal_enable(int on);
TARNSIM_API void tarnsim_journal_clear(void);
TARNSIM_API int tarnsim_journal_size(void);
/* Copies entry `index` (with its NUL) into `buffer`; returns the length the
 * entry needs without the NUL, or -1 for an index out of range. */
TARNSIM_API int tarnsim_journal_entry(int index, char* buffer, int capacity);

/* TARNSIM_TEXT_HANDOFF: waits (without holding anything) until an operation
 * with that rule has started; returns 0, or -1 after `timeout_ms`. */
TARNSIM_API int tarnsim_handoff_wait_started(int timeout_ms);
/* Lets that operation return its text, waits `delay_ms` after it returned,
 * then overwrites the text with "poisoned". Returns 0, or -1 on time-out. */
TARNSIM_API int tarnsim_handoff_poison(int delay_ms);

/* Depth, confidence and correspondence maps come from cameras; these make
 * one directly, filled with value = row * width + column (+ 0.5 for the
 * second value of a correspondence pixel), and return its handle words.
 * Return 0, or -1 for a bad kind, size or handle. */
enum tarnsim_map_kind { TARNSIM_DEPTH_MAP = 1, TARNSIM_CONFIDENCE_MAP = 2, TARNSIM_CORRESPOND_MAP = 3 };
TARNSIM_API int tarnsim_create_test_map(int kind, int width, int height, unsigned int* slot,
                                        unsigned int* generation);
TARNSIM_API int tarnsim_destroy_test_map(int kind, unsigned int slot, unsigned int generation);

/* Where a loaded device stands in the cell, the frame the scene is fixed in:
 * a row-major 4x4 rigid transform from the device's frame (its left
 * camera's) to the cell's, in millimetres. The identity is where the scene
 * was laid out for; moving a device moves its view of the scene from its
 * next capture on. Starts as the configuration's "pose" at SystemInit.
 * Return 0, or -1 for no loaded device of that serial number or a matrix
 * that is not a rigid transform. */
TARNSIM_API int tarnsim_set_device_pose(const char* serial, const double* cell_from_device);
TARNSIM_API int tarnsim_get_device_pose(const char* serial, double* cell_from_device);

/* Renders what an external camera rigidly fixed to a loaded device sees of
 * the device's scene, as the device stands now (see tarnsim_set_device_pose):
 * an 8-bit grey image of width x height bytes, row by row, written to `grey`
 * (the caller's buffer of that size). The camera is described as the
 * calibration tools take it: `intrinsics9` a row-major [fx 0 cx; 0 fy cy;
 * 0 0 1] (no skew), `distortion5` k1 k2 p1 p2 k3, pixel (0, 0) centred on
 * (0, 0). `camera_from_device16` is a row-major 4x4 rigid transform from the
 * device's frame (its left camera's) to the external camera's, millimetres:
 * the inverse of the matrix GetExternalCameraExtrinsicMatrix reports. Lit by
 * the device's projector and exposed as the device's 2D image with default
 * capture options; deterministic and noise-free. Returns 0, or -1 for no
 * loaded device of that serial number, a null pointer, a size outside
 * 1..32768 a side, intrinsics that are not finite or have non-positive focal
 * lengths or skew, or a matrix that is not a rigid transform. */
TARNSIM_API int tarnsim_render_external_view(const char* serial, int width, int height, const double* intrinsics9,
                                             const double* distortion5, const double* camera_from_device16,
                                             unsigned char* grey);

/* Scenes: the user's own objects in a device's cell (the objects of the
 * device entry's "scene" file, shared by the devices naming that file; a
 * device without one has a cell of its own). Changes show from the next
 * capture on. Each returns 0, or -1 with the last error set (GetLastError,
 * GetLastErrorMessage): no loaded device of that serial number (NotFound),
 * a replay device (Unsupported), a bad value or a null pointer
 * (InvalidArgument), no object of that id (NotFound), a mesh file that
 * cannot be read (NotFound, IoError, FormatError, naming the file).
 *
 * tarnsim_add_object: the mesh file (.stl, .ply, .obj; a file shown by
 * several objects is held once), a positive id unused in the cell, a
 * row-major 4x4 rigid transform from the object's frame to the cell's (mm),
 * a scale (1e-6..1e6) applied to the mesh before the pose, and a material:
 * albedo per channel (blue, green, red; 0..1), specular strength (0..10)
 * and shininess (1..10000). */
TARNSIM_API int tarnsim_add_object(const char* serial, int id, const char* mesh_file, const double* cell_from_object16,
                                   double scale, const double* albedo_bgr3, double specular, double shininess);
TARNSIM_API int tarnsim_remove_object(const char* serial, int id);
TARNSIM_API int tarnsim_set_object_pose(const char* serial, int id, const double* cell_from_object16);
TARNSIM_API int tarnsim_get_object_pose(const char* serial, int id, double* cell_from_object16);
/* The ids of the cell's objects, ascending, into `ids` (at most `capacity`
 * of them; `ids` may be null when `capacity` is 0). Returns how many the
 * cell holds, or -1. */
TARNSIM_API int tarnsim_object_ids(const char* serial, int* ids, int capacity);
/* Whether the cell shows the built-in cell (plane, markers, board, solids)
 * besides its objects, as the scene file's "builtin_cell". */
TARNSIM_API int tarnsim_set_builtin_cell(const char* serial, int shown);
/* Where the calibration board stands in the device's cell: a row-major 4x4
 * from the board's frame (x along its columns, y along its rows, z into it,
 * origin at the grid's centre) to the cell's, mm. */
TARNSIM_API int tarnsim_get_board_pose(const char* serial, double* cell_from_board16);

/* A robot in a device's cell holding the device on its flange (eye in hand)
 * or the calibration board (eye to hand; the board of the device's cell,
 * shown even without the built-in cell). tarnsim_robot_mount places the
 * robot's base (cell from base) and what it holds on the flange (flange
 * from device, or flange from board); HOLDS_NOTHING lets go and leaves
 * things where they are. tarnsim_robot_move moves the flange (base from
 * flange): the device or board follows, from the next capture on. All are
 * row-major 4x4 rigid transforms in millimetres. Return 0, or -1 with the
 * last error set (a move without a mount: WrongState). */
enum tarnsim_robot_holds { TARNSIM_ROBOT_HOLDS_NOTHING = 0, TARNSIM_ROBOT_HOLDS_DEVICE = 1, TARNSIM_ROBOT_HOLDS_BOARD = 2 };
TARNSIM_API int tarnsim_robot_mount(const char* serial, int holds, const double* cell_from_base16,
                                    const double* flange_from_held16);
TARNSIM_API int tarnsim_robot_move(const char* serial, const double* base_from_flange16);

/* The ground truth of a camera's last 3D capture on a virtual device: what
 * its capturing camera truly saw, before any measurement. The camera is
 * named by where its depth map keeps its values (the data pointer of the
 * map GetDepthMap returns, which is the camera's for its life; it is
 * compared, never read), so any caller holding the camera can name it.
 *
 * tarnsim_capture_truth_size gives the capture's width and height.
 * tarnsim_capture_truth writes, for
 * width x height pixels row by row (each output may be null): `depth` the
 * exact z in the capturing camera's frame (0 where nothing is seen),
 * `points` x y z in that frame (0 0 0 where nothing is seen), `ids` the id
 * of the object seen (0 for the built-in cell and where nothing is seen),
 * `unlit` 1 where a surface is seen that the projector could not light
 * (shadowed, or facing away), else 0; and, for up to `capacity` objects in
 * id order, `object_ids` and `camera_from_object16` (row-major 4x4 per
 * object, from its frame to the capturing camera's; the scale is not in
 * it). Both return the number of objects, or -1 with the last error set:
 * no camera keeps its depth map there (NotFound), no 3D capture yet
 * (WrongState), a replay device's camera (Unsupported), another width or
 * height (InvalidArgument). */
TARNSIM_API int tarnsim_capture_truth_size(const void* depth_map_values, int* width, int* height);
TARNSIM_API int tarnsim_capture_truth(const void* depth_map_values, int width, int height, double* depth,
                                      double* points, int* ids, unsigned char* unlit, int capacity, int* object_ids,
                                      double* camera_from_object16);

/* What a replay device's camera served at its last 3D capture, named by its
 * depth map as above: a JSON object, {"frame": index in the recording, then
 * what the recording's manifest holds about that frame's capture: "time",
 * "sequence", "timestamp", "duration", "temperatures" where recorded}.
 * Copies it (with its NUL, cut to fit) into `buffer` of `capacity` bytes
 * (null with 0: only asks the length); returns the length it needs without
 * the NUL, or -1 with the last error set: NotFound and WrongState as above,
 * Unsupported for a virtual device's camera. */
TARNSIM_API int tarnsim_capture_recorded(const void* depth_map_values, char* buffer, int capacity);

/* Clears rules, journal, and the calling thread's last error. */
TARNSIM_API void tarnsim_reset(void);

#ifdef __cplusplus
}
#endif

#endif

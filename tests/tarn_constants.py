"""What the tests share about the library: its error codes (Tarn/ErrorCodes.h),
its enumerations as the module registers them, and the serials of the devices
it simulates when TARN_SIM_DEVICES names none."""

# The default devices: 1280 x 1024 mono, and 1920 x 1200 colour.
DEFAULT_MONO = "TSU1280-20417"
DEFAULT_COLOUR = "TSG1920-30952"

# Tarn::ErrorCode, as GetLastError() reports them.
OK = 0
NOT_INITIALIZED = -1
INVALID_HANDLE = -2
INVALID_ARGUMENT = -3
NOT_FOUND = -4
WRONG_STATE = -5
IO_ERROR = -6
FORMAT_ERROR = -7
UNSUPPORTED = -8
OUT_OF_MEMORY = -9
BUSY = -10
TIMEOUT = -11
INTERNAL = -12
SIMULATED = -100

# Every enumeration in registration order, with its members in registration
# order. Several members may share a value; the first one names it.
ENUMERATIONS = {
    "CameraID": [
        ("CameraID_NONE", 0),
        ("CameraID_0", 1),
        ("CameraID_1", 2),
        ("CameraID_2", 4),
        ("CameraID_3", 8),
        ("CameraID_Left", 1),
        ("CameraID_Right", 2),
        ("CameraID_Both", 3),
        ("CameraID_Extra", 4),
    ],
    "PortType": [("PortType_NONE", 0), ("PortType_USB", 1), ("PortType_GIGE", 2)],
    "CameraTempSelector": [
        ("CameraTempSelector_Camera", 0),
        ("CameraTempSelector_CoreBoard", 1),
        ("CameraTempSelector_FpgaCore", 2),
        ("CameraTempSelector_Framegrabberboard", 3),
        ("CameraTempSelector_Sensor", 4),
        ("CameraTempSelector_SensorBoard", 5),
    ],
    "ProjectorColor": [
        ("ProjectorColor_None", 0),
        ("ProjectorColor_Red", 1),
        ("ProjectorColor_Green", 2),
        ("ProjectorColor_Blue", 4),
        ("ProjectorColor_White", 8),
    ],
    "BalanceSelector": [
        ("BalanceSelector_None", 0),
        ("BalanceSelector_Red", 1),
        ("BalanceSelector_Green", 2),
        ("BalanceSelector_Blue", 3),
    ],
    "NetworkType": [("NetworkType_DHCP", 0), ("NetworkType_STATIC", 1)],
    "NetworkDevice": [
        ("NetworkDevice_LightMachine", 0),
        ("NetworkDevice_LeftCamera", 1),
        ("NetworkDevice_RightCamera", 2),
        ("NetworkDevice_ExtraCamera", 3),
    ],
    "X1CustomTransformCoordinate": [
        ("CoordinateSelect_Disabled", 0),
        ("CoordinateSelect_Camera", 1),
        ("CoordinateSelect_CaliBoard", 2),
    ],
    "X2CustomTransformCoordinate": [
        ("CoordinateSelect_Disabled", 0),
        ("CoordinateSelect_CameraLeft", 1),
        ("CoordinateSelect_CameraRight", 2),
        ("CoordinateSelect_CaliBoard", 3),
        ("CoordinateSelect_CameraExtra", 4),
    ],
    "SystemListDeviceTypeEnum": [("USB", 1), ("GigE", 2), ("All", 3)],
    "PointMapUnitEnum": [("Meter", 0), ("Millimeter", 1)],
    "ImageTypeEnum": [("None", 0), ("Mono8", 1), ("RGB8", 2), ("BGR8", 3)],
    "ProtectiveCoverStatus": [
        ("ProtectiveCoverStatus_Unknown", 0),
        ("ProtectiveCoverStatus_Closed", 1),
        ("ProtectiveCoverStatus_Closing", 2),
        ("ProtectiveCoverStatus_Open", 3),
        ("ProtectiveCoverStatus_Opening", 4),
    ],
    "PointMapTypeEnum": [("None", 0), ("PointsOnly", 1), ("PointsNormals", 2)],
    "SmoothnessLevel": [
        ("SmoothnessLevel_Off", 0),
        ("SmoothnessLevel_Weak", 1),
        ("SmoothnessLevel_Normal", 2),
        ("SmoothnessLevel_Strong", 3),
    ],
    "CaptureMode": [
        ("CaptureMode_Fast", 1),
        ("CaptureMode_Normal", 2),
        ("CaptureMode_Ultra", 4),
        ("CaptureMode_Robust", 8),
        ("CaptureMode_AntiInterReflection", 16),
        ("CaptureMode_SwingLineScan", 32),
        ("CaptureMode_FixedLineScan", 64),
        ("CaptureMode_LineArrayShift", 128),
    ],
}

# Enumerations whose members stay on the type, not copied into the module.
NOT_EXPORTED = {"ProtectiveCoverStatus"}

# The members each enumeration copies into the module namespace, or None.
EXPORTED_MEMBERS = {name: None if name in NOT_EXPORTED else [member for member, _ in members]
                    for name, members in ENUMERATIONS.items()}

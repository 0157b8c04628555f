// Codes that Tarn::GetLastError() reports. Operations that return an int
// status report failures as these (negative) codes too.
#pragma once

namespace Tarn {
namespace ErrorCode {

enum : int {
    Ok = 0,
    NotInitialized = -1,   // SystemInit() has not been called
    InvalidHandle = -2,    // the handle names no live object of its kind
    InvalidArgument = -3,  // a null pointer, a bad size, a value out of range
    NotFound = -4,         // no such device, file or marker
    WrongState = -5,       // e.g. capturing on a camera that is not open
    IoError = -6,          // a file could not be opened, read or written
    FormatError = -7,      // a file or text is malformed or of an unknown kind
    Unsupported = -8,      // the device or object does not offer this
    OutOfMemory = -9,
    Busy = -10,            // the device is in use by another camera object
    Timeout = -11,
    Internal = -12,
    Simulated = -100,      // a failure scripted through the scenario control
};

}  // namespace ErrorCode
}  // namespace Tarn

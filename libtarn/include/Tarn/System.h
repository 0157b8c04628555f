// Library lifecycle, errors, discovery and the device handle.
#pragma once

#include "Records.h"

namespace Tarn {

TARN_API bool SystemInit();
TARN_API bool SystemIsInited();
TARN_API void SystemShutdown();

// Library-owned texts; they stay valid until the next call on the same thread.
TARN_API const char* GetVersion();
// The most recent failure on the calling thread: 0 and "" before any.
// Codes are listed in Tarn/ErrorCodes.h.
TARN_API int GetLastError();
TARN_API const char* GetLastErrorMessage();

class TARN_API Device : public HandleValue {
public:
    static void Destroy(Device device);
    bool IsValid() const;
    void Print() const;
    bool GetDeviceInfo(DeviceInfo* info);
    bool IsFirmwareMatch();
    // Returns 0 when the configuration was accepted.
    int SetNetworkConfig(NetworkDevice part, NetworkType type, const char* ip, const char* netmask,
                         const char* gateway);
    // Each text buffer receives at most 16 bytes. Returns 0 on success.
    int GetNetworkConfig(NetworkDevice part, NetworkType* type, char* ip, char* netmask, char* gateway,
                         int* mtu);
};

// Fills at most `capacity` handles and stores the number of devices found in
// `*count`, which may exceed `capacity`. Returns 0 on success.
TARN_API int SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                      SystemListDeviceType::Enum type);
TARN_API Device SystemFindDevice(const char* serialNumber);

static_assert(sizeof(Device) == 8 && alignof(Device) == 4, "Device handle layout");

}  // namespace Tarn

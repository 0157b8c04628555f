// Images, point maps and per-pixel maps. Their memory belongs to the library
// and stays valid until the object is destroyed.
#pragma once

#include "Records.h"

namespace Tarn {

class TARN_API Image : public HandleValue {
public:
    // `own_memory` true: the library owns the pixels, copied from `data` when
    // it is given and zeroed otherwise. False: the image is a view of the
    // caller's `data`, which must hold the whole image and outlive it.
    static Image Create(ImageType::Enum type, Size size, unsigned char* data, bool own_memory);
    static void Destroy(Image image, bool no_reuse);
    static Image CreateFromFile(const char* filename);
    bool IsValid() const;
    Size GetSize() const;
    bool SaveImage(const char* filename) const;
    ImageType::Enum GetType() const;
    Image Clone() const;
    unsigned char* GetDataPtr() const;
};

class TARN_API PointMap : public HandleValue {
public:
    static PointMap Create(PointMapType::Enum type, Size size, double* data, bool own_memory);
    static void Destroy(PointMap map, bool no_reuse);
    static PointMap CreateFromFile(const char* filename, Size size, PointMapUnit::Enum unit);
    bool IsValid() const;
    Size GetSize() const;
    PointMap Clone() const;
    // Null for a map without normals.
    double* GetNormalDataPtr();
    double* GetPointDataPtr();
    // `image` may be empty; otherwise its colours are written with the points.
    bool Save(const char* filename, PointMapUnit::Enum unit, bool isBinary, Image const& image);
};

class TARN_API DepthMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
    bool SaveDepthMap(const char* filename, bool asFloat);
};

class TARN_API ConfidenceMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
};

// Two values a pixel: the matching column and row in the other camera.
class TARN_API CorrespondMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
};

static_assert(sizeof(Image) == 8 && sizeof(PointMap) == 8 && sizeof(DepthMap) == 8 &&
                  sizeof(ConfidenceMap) == 8 && sizeof(CorrespondMap) == 8,
              "container handles are two 32-bit words");

}  // namespace Tarn

// The Tarn camera library: everything an application calls.
#pragma once

#include "Containers.h"
#include "Enums.h"
#include "Records.h"
#include "System.h"
#include "Tools.h"
#include "X1.h"
#include "X2.h"

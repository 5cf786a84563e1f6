#include "lz_encoder.h"

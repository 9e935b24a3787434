#include "tavro.h"

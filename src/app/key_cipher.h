#pragma once
// The cipher of AppState lives with the shared foundations (it also serves
// provider share strings outside the core).
#include "shared/key_cipher.h"

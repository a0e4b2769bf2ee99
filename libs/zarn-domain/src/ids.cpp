#include <zarn/domain/ids.hpp>

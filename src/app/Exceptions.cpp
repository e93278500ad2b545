#include "app/Exceptions.h"

namespace tarnel {

std::string DescribeException(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return std::string(own->ClassName()) + " : " + own->what();
    return std::string("Exception : ") + e.what();
}

} // namespace tarnel

/*
 * Stores the message, error code and HTTP status given at construction. what() returns the stored
 * message's characters, which stay valid while the exception lives.
 */
#include "weather/VpUpdateException.h"

namespace vpcore {

VpUpdateException::VpUpdateException(const std::string& message, VpUpdateErrorCode errorCode,
                                     int httpStatus)
    : message(message), errorCode(errorCode), httpStatus(httpStatus) {}

VpUpdateException::~VpUpdateException() = default;

const char* VpUpdateException::what() const noexcept {
    return message.c_str();
}

}  // namespace vpcore

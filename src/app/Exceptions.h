#pragma once

#include <stdexcept>
#include <string>

namespace tarnel {

// Base of every failure the program raises. ClassName() gives the name written to the
// log as "class : message".
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const noexcept { return "Exception"; }
    // The reason as a person reads it (see TOutcome); the message unless a subclass keeps a
    // part of it for the log only.
    virtual std::string UserReason() const { return what(); }
};

#define TARNEL_EXCEPTION(Name, Base)                                                                 \
    class Name : public Base {                                                                       \
    public:                                                                                          \
        explicit Name(const std::string& message) : Base(message) {}                                 \
        const char* ClassName() const noexcept override { return #Name; }                            \
    };

// A broken internal rule (the program's assertions).
TARNEL_EXCEPTION(EAssertionFailed, Exception)
// A file could not be opened, read or written.
TARNEL_EXCEPTION(EInOutError, Exception)

// "ClassName : message" for any exception, as the log writes it.
std::string DescribeException(const std::exception& e);

// The part of an exception a person reads: for the program's own exceptions their UserReason()
// (a database error gives the engine's reason, never the statement), for a missing memory "there
// is not enough memory", for a system error its reason (and path), else what().
std::string UserReason(const std::exception& e);

} // namespace tarnel

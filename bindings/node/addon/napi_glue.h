// The Node-API side of the addon: reading a call's arguments, making
// values and objects, errors as Node's own (an Error with code and errno,
// a TypeError with ERR_INVALID_ARG_TYPE), and work that runs now or off
// the event loop with a Promise.
#ifndef MACHINEID_NAPI_GLUE_H
#define MACHINEID_NAPI_GLUE_H

#define NAPI_VERSION 8
#include <node_api.h>

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace machineid {
namespace node {

// A failure of the library or the system: an errno value and what is
// wrong; thrown to JavaScript as an Error whose code is the errno's name.
struct ErrnoError {
    int error;
    std::string message;
};

// An argument of the wrong type: thrown as a TypeError.
struct WrongType {
    std::string message;
};

// A JavaScript exception is pending already.
struct Pending {};

// Throws Pending when a Node-API call failed.
void check(napi_env env, napi_status status);

napi_value text(napi_env env, const std::string& s);
napi_value number(napi_env env, double n);
napi_value boolean(napi_env env, bool b);
napi_value null(napi_env env);
napi_value undefined(napi_env env);
napi_value strings(napi_env env, const std::vector<std::string>& items);

// A Float64Array or a Uint32Array of the values given, copied.
napi_value float64Array(napi_env env, const std::vector<double>& values);
napi_value uint32Array(napi_env env, const std::vector<uint32_t>& values);

// A plain object built field by field.
class Object {
public:
    explicit Object(napi_env env);
    Object& set(const char* name, napi_value value);
    Object& set(const char* name, const std::string& value) { return set(name, text(m_env, value)); }
    Object& set(const char* name, const char* value) { return set(name, value ? text(m_env, value) : null(m_env)); }
    Object& set(const char* name, bool value) { return set(name, boolean(m_env, value)); }
    Object& set(const char* name, double value) { return set(name, number(m_env, value)); }
    Object& set(const char* name, size_t value) { return set(name, number(m_env, static_cast<double>(value))); }
    Object& set(const char* name, int value) { return set(name, number(m_env, value)); }
    napi_value value() const { return m_value; }

private:
    napi_env m_env;
    napi_value m_value;
};

// An array of n items made by item(i).
template <class Item>
napi_value array(napi_env env, size_t n, Item item) {
    napi_value a;
    check(env, napi_create_array_with_length(env, n, &a));
    for (size_t i = 0; i < n; ++i) check(env, napi_set_element(env, a, static_cast<uint32_t>(i), item(i)));
    return a;
}

// The arguments of a call.
class Args {
public:
    Args(napi_env env, napi_callback_info info);
    napi_env env() const { return m_env; }
    napi_value operator[](size_t i) const { return i < m_count ? m_values[i] : undefined(m_env); }
    bool given(size_t i) const;  // neither undefined nor null
    napi_valuetype type(size_t i) const;
    // A string; bytes also from a Buffer when allowed. what names it in
    // errors. A NUL inside is refused (ErrnoError EINVAL) where noNul is set.
    std::string string(size_t i, const char* what, bool bufferToo = false, bool noNul = true) const;
    double number(size_t i, const char* what) const;
    bool boolean(size_t i) const;
    std::vector<std::string> strings(size_t i, const char* what, bool nullsAsEmpty = false) const;
    // The native object wrapped in argument i, made by wrap() below as a
    // T: an object of another type, or none of this addon, is WrongType.
    template <class T>
    T* native(size_t i, const char* what) const {
        return static_cast<T*>(unwrapped(i, &T::kTypeTag, what));
    }

private:
    void* unwrapped(size_t i, const napi_type_tag* tag, const char* what) const;
    napi_env m_env;
    size_t m_count = 8;
    napi_value m_values[8];
};

// Wraps a native object into a new JavaScript object that owns it, tagged
// with its type's kTypeTag (a napi_type_tag of its own), which
// Args::native checks before it unwraps.
template <class T>
napi_value wrap(napi_env env, std::unique_ptr<T> native) {
    napi_value object;
    check(env, napi_create_object(env, &object));
    check(env, napi_type_tag_object(env, object, &T::kTypeTag));
    check(env, napi_wrap(
                   env, object, native.get(), [](napi_env, void* data, void*) { delete static_cast<T*>(data); }, nullptr, nullptr));
    native.release();
    return object;
}

// Defines functions of the addon on exports, by name.
struct Function {
    const char* name;
    napi_callback callback;
};
void defineFunctions(napi_env env, napi_value exports, const std::vector<Function>& functions);

// Throws what was caught into JavaScript; for the entries below.
void throwCaught(napi_env env);

// A function of the addon: F(args) with every failure thrown into
// JavaScript, never out of the addon.
template <napi_value (*F)(const Args&)>
napi_value entry(napi_env env, napi_callback_info info) {
    try {
        Args args(env, info);
        return F(args);
    } catch (...) {
        throwCaught(env);
        return nullptr;
    }
}

// Work of a call, run now or on a worker thread. run() touches nothing of
// JavaScript and reports a failure by throwing ErrnoError (or std::bad_alloc);
// result() makes the value on the main thread; done() runs there last, both
// after a success and a failure (to release what the work held).
class Work {
public:
    virtual ~Work() = default;
    virtual void run() = 0;
    virtual napi_value result(napi_env env) = 0;
    virtual void done() {}
    // Set before work that the caller may cancel is queued; the main
    // thread sets the flag, run() asks it.
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool cancelRequested() const { return cancelled && cancelled->load(); }
};

// Runs the work now and returns its result, or throws its failure.
napi_value runNow(napi_env env, std::unique_ptr<Work> work);
// Runs it on a worker thread; returns a Promise of its result, rejected
// with its failure. keep is held alive until the work is done.
napi_value runLater(napi_env env, std::unique_ptr<Work> work, napi_value keep);

}  // namespace node
}  // namespace machineid

#endif

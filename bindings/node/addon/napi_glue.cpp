// The Node-API glue the addon's functions share: arguments read and
// checked (strings, numbers, arrays of strings, native objects by their
// type tag), errors thrown as Node's own (an ErrnoError with its errno's name as
// code, a wrong type a TypeError), and work run now or on a worker thread
// with a Promise settled in one place.
#include "napi_glue.h"

#include <errno.h>
#include <string.h>

#include <new>

#include "machineid/line_match.h"

namespace machineid {
namespace node {

// Turns a failed status into a C++ exception, so callers can write one call after another without
// testing each. The JavaScript exception stays in env while Pending unwinds the C++ frames;
// throwCaught() then returns without adding another.
void check(napi_env env, napi_status status) {
    if (status == napi_ok) return;
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    // An exception that is already pending, such as one thrown by a getter, is kept, because it
    // tells the caller more than a general error would.
    if (!pending) {
        const napi_extended_error_info* info = nullptr;
        napi_get_last_error_info(env, &info);
        napi_throw_error(env, "ERR_MACHINEID_NAPI", info && info->error_message ? info->error_message : "a Node-API call failed");
    }
    throw Pending();
}

napi_value text(napi_env env, const std::string& s) {
    napi_value v;
    check(env, napi_create_string_utf8(env, s.data(), s.size(), &v));
    return v;
}

napi_value number(napi_env env, double n) {
    napi_value v;
    check(env, napi_create_double(env, n, &v));
    return v;
}

napi_value boolean(napi_env env, bool b) {
    napi_value v;
    check(env, napi_get_boolean(env, b, &v));
    return v;
}

napi_value null(napi_env env) {
    napi_value v;
    check(env, napi_get_null(env, &v));
    return v;
}

napi_value undefined(napi_env env) {
    napi_value v;
    check(env, napi_get_undefined(env, &v));
    return v;
}

napi_value strings(napi_env env, const std::vector<std::string>& items) {
    return array(env, items.size(), [&](size_t i) { return text(env, items[i]); });
}

namespace {

// Copies the vector into a fresh ArrayBuffer and lays the view over all of it. The buffer is sized
// in bytes and the view in elements: three doubles give 24 bytes and a length of 3. T must have
// the element size that type names.
template <class T>
napi_value typedArray(napi_env env, napi_typedarray_type type, const std::vector<T>& values) {
    void* data = nullptr;
    napi_value buffer, array;
    check(env, napi_create_arraybuffer(env, values.size() * sizeof(T), &data, &buffer));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!values.empty()) memcpy(data, values.data(), values.size() * sizeof(T));
    check(env, napi_create_typedarray(env, type, values.size(), buffer, 0, &array));
    return array;
}

}  // namespace

napi_value float64Array(napi_env env, const std::vector<double>& values) { return typedArray(env, napi_float64_array, values); }
napi_value uint32Array(napi_env env, const std::vector<uint32_t>& values) { return typedArray(env, napi_uint32_array, values); }

Object::Object(napi_env env) : m_env(env) { check(env, napi_create_object(env, &m_value)); }

Object& Object::set(const char* name, napi_value value) {
    check(m_env, napi_set_named_property(m_env, m_value, name, value));
    return *this;
}

Args::Args(napi_env env, napi_callback_info info) : m_env(env) {
    // m_count goes in as the room in m_values and comes back as the number of arguments passed. A
    // call with ten fills eight values and reports 10, so the cap below keeps operator[] inside
    // the array.
    check(env, napi_get_cb_info(env, info, &m_count, m_values, nullptr, nullptr));
    if (m_count > 8) m_count = 8;
}

// An index past the arguments passed reads as undefined, so a missing argument has type
// napi_undefined instead of being an error.
napi_valuetype Args::type(size_t i) const {
    napi_valuetype t;
    check(m_env, napi_typeof(m_env, (*this)[i], &t));
    return t;
}

bool Args::given(size_t i) const {
    const napi_valuetype t = type(i);
    return t != napi_undefined && t != napi_null;
}

namespace {

// The text of a value, as Args::string() takes it.
std::string stringOf(napi_env env, napi_value v, const char* what, bool bufferToo, bool noNul) {
    napi_valuetype type;
    check(env, napi_typeof(env, v, &type));
    std::string s;
    if (type == napi_string) {
        size_t length = 0;
        // The first call only asks for the length in UTF-8 bytes, without the NUL. The second also
        // writes a NUL, hence the extra byte, which is cut off again: "é" has length 2, is read
        // into 3 bytes and ends as 2.
        check(env, napi_get_value_string_utf8(env, v, nullptr, 0, &length));
        s.resize(length + 1);
        check(env, napi_get_value_string_utf8(env, v, &s[0], s.size(), &length));
        s.resize(length);
    } else {
        bool buffer = false;
        if (bufferToo) check(env, napi_is_buffer(env, v, &buffer));
        // Without bufferToo the flag stays false, so everything but a string is refused here,
        // Buffers included.
        if (!buffer) throw WrongType{std::string("The \"") + what + "\" argument must be of type string" + (bufferToo ? " or Buffer" : "")};
        void* data = nullptr;
        size_t length = 0;
        check(env, napi_get_buffer_info(env, v, &data, &length));
        s.assign(static_cast<const char*>(data), length);
    }
    // Applies to strings and Buffers alike. A text with a NUL inside would end early wherever it
    // is later read through c_str().
    if (noNul && s.find('\0') != std::string::npos) throw ErrnoError{EINVAL, std::string(what) + " holds a NUL character"};
    return s;
}

}  // namespace

std::string Args::string(size_t i, const char* what, bool bufferToo, bool noNul) const {
    return stringOf(m_env, (*this)[i], what, bufferToo, noNul);
}

double Args::number(size_t i, const char* what) const {
    double n = 0;
    // The status is tested here and not by check(), so that a value of another type becomes a
    // TypeError naming the argument. NaN, infinities and fractions are numbers too and pass; range
    // is left to the caller.
    if (napi_get_value_double(m_env, (*this)[i], &n) != napi_ok)
        throw WrongType{std::string("The \"") + what + "\" argument must be of type number"};
    return n;
}

bool Args::boolean(size_t i) const {
    bool b = false;
    if (type(i) != napi_boolean) throw WrongType{"a boolean argument is not a boolean"};
    check(m_env, napi_get_value_bool(m_env, (*this)[i], &b));
    return b;
}

std::vector<std::string> Args::strings(size_t i, const char* what, bool nullsAsEmpty) const {
    const napi_value a = (*this)[i];
    bool isArray = false;
    check(m_env, napi_is_array(m_env, a, &isArray));
    if (!isArray) throw WrongType{std::string("The \"") + what + "\" argument must be an Array"};
    uint32_t n = 0;
    check(m_env, napi_get_array_length(m_env, a, &n));
    std::vector<std::string> out;
    out.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
        napi_value item;
        check(m_env, napi_get_element(m_env, a, k, &item));
        napi_valuetype type;
        check(m_env, napi_typeof(m_env, item, &type));
        // An empty string holds the place of a null or undefined item, so the indexes of the
        // result still match those of the JavaScript array. Without nullsAsEmpty such an item is
        // refused as a wrong type.
        if (nullsAsEmpty && (type == napi_null || type == napi_undefined))
            out.emplace_back();
        else
            out.push_back(stringOf(m_env, item, what, false, true));
    }
    return out;
}

// The order of the tests matters: the tag is compared before the pointer is taken out, since
// native() casts the result to T without a further check. The wrapped JavaScript object keeps
// ownership of what is returned.
void* Args::unwrapped(size_t i, const napi_type_tag* tag, const char* what) const {
    bool tagged = false;
    void* data = nullptr;
    if (type(i) != napi_object || napi_check_object_type_tag(m_env, (*this)[i], tag, &tagged) != napi_ok || !tagged ||
        napi_unwrap(m_env, (*this)[i], &data) != napi_ok || !data)
        throw WrongType{std::string("not ") + what + " of this addon"};
    return data;
}

namespace {

napi_value errorOf(napi_env env, const ErrnoError& f) {
    // For EINVAL the code is "EINVAL", the message starts with "EINVAL: " and errno is negative,
    // as in Node's own system errors. A number without a name gets the code EIO but keeps its own
    // errno.
    const char* name = f.error ? strerrorname_np(f.error) : nullptr;
    const std::string code = name ? name : "EIO";
    napi_value error;
    check(env, napi_create_error(env, text(env, code), text(env, code + ": " + f.message), &error));
    check(env, napi_set_named_property(env, error, "errno", number(env, -f.error)));
    return error;
}

// The failure that was caught, as an ErrnoError.
ErrnoError caughtFailure() {
    try {
        throw;
    } catch (const ErrnoError& f) {
        return f;
    } catch (const std::bad_alloc&) {
        return {ENOMEM, "Cannot allocate memory"};
    } catch (const Interrupted&) {
        return {ECANCELED, "the work was cancelled"};
    } catch (const std::exception& e) {
        return {EIO, e.what()};
    }
}

}  // namespace

void throwCaught(napi_env env) {
    try {
        try {
            throw;
        } catch (const Pending&) {
            return;
        } catch (const WrongType& w) {
            napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", w.message.c_str());
            return;
        } catch (...) {
            napi_throw(env, errorOf(env, caughtFailure()));
        }
    } catch (...) {
        // Making the error failed too (a JavaScript exception is pending,
        // or memory ran out): what is pending stands.
    }
}

void defineFunctions(napi_env env, napi_value exports, const std::vector<Function>& functions) {
    std::vector<napi_property_descriptor> properties;
    // A descriptor's fields go by position: the name, the callback third, the attributes seventh.
    // With napi_enumerable alone, the properties can be listed but not overwritten or reconfigured
    // from JavaScript.
    for (const Function& f : functions)
        properties.push_back({f.name, nullptr, f.callback, nullptr, nullptr, nullptr, napi_enumerable, nullptr});
    check(env, napi_define_properties(env, exports, properties.size(), properties.data()));
}

napi_value runNow(napi_env env, std::unique_ptr<Work> work) {
    // The guard calls done() on every way out, after result() has made its value or when run() or
    // result() throws. It is destroyed before the work parameter, so its pointer is still valid.
    struct Done {
        Work* w;
        ~Done() { w->done(); }
    } done{work.get()};
    work->run();
    return work->result(env);
}

namespace {

// What a queued work needs until its Promise is settled. The worker writes failed and failure, and
// the main thread reads them only in completeLater(), which Node runs after executeLater() has
// returned, so no lock is needed.
struct Later {
    std::unique_ptr<Work> work;
    napi_deferred deferred = nullptr;
    napi_async_work async = nullptr;
    napi_ref keep = nullptr;
    bool failed = false;
    ErrnoError failure{0, std::string()};
};

// Runs on the worker thread, where JavaScript must not be touched, so a failure is only recorded
// here and becomes an Error in completeLater(). No exception may leave this callback.
void executeLater(napi_env, void* data) {
    Later* later = static_cast<Later*>(data);
    try {
        later->work->run();
    } catch (...) {
        later->failed = true;
        try {
            later->failure = caughtFailure();
        } catch (...) {
            // Storing the failure can itself run out of memory. Setting just the number allocates
            // nothing and leaves the message empty.
            later->failure.error = ENOMEM;
        }
    }
}

void completeLater(napi_env env, napi_status, void* data) {
    // Takes back the ownership that runLater() released, so the record and its work are freed on
    // return, after the handles and the async work are gone.
    std::unique_ptr<Later> later(static_cast<Later*>(data));
    napi_handle_scope scope;
    napi_open_handle_scope(env, &scope);
    // The work's value, or its error: the failure of its run, or of making
    // its value.
    napi_value value = nullptr, error = nullptr;
    try {
        if (later->failed)
            error = errorOf(env, later->failure);
        else
            value = later->work->result(env);
    } catch (...) {
        // Reuses the conversion of the synchronous path: the failure is made pending as a
        // JavaScript exception, then taken out again as the value to reject with.
        throwCaught(env);
        napi_get_and_clear_last_exception(env, &error);
    }
    later->work->done();
    // Settling frees the deferred, so exactly one of the two calls may run.
    if (value) {
        napi_resolve_deferred(env, later->deferred, value);
    } else {
        // Rejected in any case, with undefined where no error could be made.
        if (!error) napi_get_undefined(env, &error);
        napi_reject_deferred(env, later->deferred, error);
    }
    // Held until here so that the garbage collector cannot free the kept object, and native memory
    // it owns, while the worker uses it.
    if (later->keep) napi_delete_reference(env, later->keep);
    napi_delete_async_work(env, later->async);
    napi_close_handle_scope(env, scope);
}

}  // namespace

// Failures before the work is queued are thrown to the caller; later ones reject the Promise. The
// raw pointer w stays valid after the move because later owns the work.
napi_value runLater(napi_env env, std::unique_ptr<Work> work, napi_value keep) {
    std::unique_ptr<Later> later(new Later);
    Work* w = work.get();
    later->work = std::move(work);
    try {
        napi_value promise, name;
        check(env, napi_create_promise(env, &later->deferred, &promise));
        check(env, napi_create_string_utf8(env, "machineid", NAPI_AUTO_LENGTH, &name));
        if (keep) check(env, napi_create_reference(env, keep, 1, &later->keep));
        check(env, napi_create_async_work(env, nullptr, name, executeLater, completeLater, later.get(), &later->async));
        check(env, napi_queue_async_work(env, later->async));
        // Only after queueing has succeeded does completeLater() own the record. Releasing earlier
        // would leak it on a failure, and keeping it would free it under the worker.
        later.release();
        return promise;
    } catch (...) {
        if (later->keep) napi_delete_reference(env, later->keep);
        if (later->async) napi_delete_async_work(env, later->async);
        w->done();
        throw;
    }
}

}  // namespace node
}  // namespace machineid

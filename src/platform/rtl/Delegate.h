// Method pointers: an object and one of its member functions, comparable so that a handler
// can be found again and removed from a list of handlers. Events are such delegates.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

namespace tarvik {

class TObject;

template <typename Sig>
class TMethod;

template <typename R, typename... A>
class TMethod<R(A...)> {
public:
    TMethod() = default;

    // Binds obj->method.
    template <typename C, typename M>
    TMethod(C* obj, M C::*method) {
        using MP = M C::*;
        static_assert(sizeof(MP) <= sizeof(FMember), "member pointer too large");
        FObject = obj;
        std::memcpy(FMember, &method, sizeof(MP));
        FThunk = [](void* o, const unsigned char* mp, A... args) -> R {
            MP m;
            std::memcpy(&m, mp, sizeof(MP));
            return (static_cast<C*>(o)->*m)(std::forward<A>(args)...);
        };
    }

    // Binds a plain function that receives a context pointer first; two such delegates are
    // equal when function and context are.
    TMethod(R (*fn)(void*, A...), void* context) {
        FObject = context;
        std::memcpy(FMember, &fn, sizeof(fn));
        FThunk = [](void* o, const unsigned char* mp, A... args) -> R {
            R (*f)(void*, A...);
            std::memcpy(&f, mp, sizeof(f));
            return f(o, std::forward<A>(args)...);
        };
    }

    explicit operator bool() const { return FThunk != nullptr; }
    bool Assigned() const { return FThunk != nullptr; }
    void* Data() const { return FObject; }

    R operator()(A... args) const { return FThunk(FObject, FMember, std::forward<A>(args)...); }

    friend bool operator==(const TMethod& a, const TMethod& b) {
        return a.FObject == b.FObject && a.FThunk == b.FThunk &&
               std::memcmp(a.FMember, b.FMember, sizeof(a.FMember)) == 0;
    }
    friend bool operator!=(const TMethod& a, const TMethod& b) { return !(a == b); }

private:
    void* FObject = nullptr;
    R (*FThunk)(void*, const unsigned char*, A...) = nullptr;
    alignas(void*) unsigned char FMember[2 * sizeof(void*)] = {};
};

// Makes a delegate from obj and a member function: MakeMethod(this, &TForm::Click).
template <typename C, typename R, typename... A>
TMethod<R(A...)> MakeMethod(C* obj, R (C::*method)(A...)) {
    return TMethod<R(A...)>(obj, method);
}

using TNotifyEvent = TMethod<void(TObject*)>;

}  // namespace tarvik

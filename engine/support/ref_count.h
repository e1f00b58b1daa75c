// Reference counting shared by every engine object that crosses threads or owners.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

class IRefCount {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ~IRefCount() = default;
};

// The count starts at 0: the creator performs the first AddRef, so an object
// is alive while its count is at least 1.
class RefCountImpl : public IRefCount {
public:
    RefCountImpl() { _count.store(0, std::memory_order_seq_cst); }
    RefCountImpl(const RefCountImpl&) = delete;
    RefCountImpl& operator=(const RefCountImpl&) = delete;

    int32_t AddRef() override { return _count.fetch_add(1, std::memory_order_seq_cst) + 1; }

    int32_t Release() override
    {
        int32_t left = _count.fetch_sub(1, std::memory_order_seq_cst) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~RefCountImpl() override = default;

private:
    std::atomic<int32_t> _count{0};
};

// Holder: takes a reference on the new object before dropping the old one, so
// assigning the object a holder already holds is safe.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) { Assign(object); }  // NOLINT: implicit like a raw pointer
    RefPtr(const RefPtr& other) { Assign(other._object); }
    RefPtr(RefPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    ~RefPtr() { Assign(nullptr); }

    RefPtr& operator=(T* object)
    {
        Assign(object);
        return *this;
    }
    RefPtr& operator=(const RefPtr& other)
    {
        Assign(other._object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(_object, std::exchange(other._object, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    void Assign(T* object)
    {
        if (object)
            object->AddRef();
        T* old = _object;
        _object = object;
        if (old)
            old->Release();
    }

    T* _object = nullptr;
};

// Creates an engine object and hands it to a holder with the creator's reference.
template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args)
{
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}

#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>

#include <functional>

// A keyed factory of constructors. Products are registered explicitly by the
// owning subsystem's init function (static self-registration would be dropped
// by the linker in a static library) and created by key.
template <typename Base, typename Key, typename... Args>
class GenericFactory
{
public:
    using Creator = std::function<Base *(Args...)>;

    virtual ~GenericFactory() = default;

    template <typename Product>
    void registerProduct(const Key &key)
    {
        m_creators.insert(key, [](Args... args) -> Base * {
            return new Product(std::forward<Args>(args)...);
        });
    }

    void registerProduct(const Key &key, Creator creator) { m_creators.insert(key, std::move(creator)); }
    bool unregisterProduct(const Key &key) { return m_creators.remove(key) > 0; }
    bool containsProduct(const Key &key) const { return m_creators.contains(key); }
    QList<Key> keys() const { return m_creators.keys(); }

    // Returns a new product owned by the caller, or nullptr for an unknown key.
    Base *create(const Key &key, Args... args) const
    {
        const auto it = m_creators.constFind(key);
        if (it == m_creators.constEnd())
            return nullptr;
        return (*it)(std::forward<Args>(args)...);
    }

protected:
    GenericFactory() = default;

private:
    QHash<Key, Creator> m_creators;
};

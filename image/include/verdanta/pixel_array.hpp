// pixel_array: the pixel storage of image_basic, a contiguous array of ints
// that behaves like std::vector<int> wherever an image's pixels are used
// (indexing, data(), size(), iteration, comparison with another pixel_array
// or a std::vector<int>, assignment from either or from a braced list).
//
// It differs from std::vector<int> in how it gets its memory: large arrays
// (2 MiB and more) are mapped on their own and advised transparent huge
// pages, so that a new picture costs a few page faults rather than one per
// 4 KiB; and for_overwrite() hands out storage without clearing it, for code
// that writes every entry anyway (the file readers). It has no push_back or
// insert: an image's pixel count changes only as a whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace verdanta {

class pixel_array {
    // Iterator ranges are taken in one pass sized up front; written without
    // concepts so that the header also serves C++17 callers.
    template <class It>
    using forward_only = std::enable_if_t<
        std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>, int>;

public:
    using value_type = int;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = int&;
    using const_reference = const int&;
    using pointer = int*;
    using const_pointer = const int*;
    using iterator = int*;
    using const_iterator = const int*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // No entries and no storage.
    pixel_array() noexcept = default;
    // `count` entries, each `value`. Throws std::bad_alloc when the storage
    // cannot be had.
    explicit pixel_array(size_type count, int value = 0) { fill_new(count, value); }
    // The listed entries.
    pixel_array(std::initializer_list<int> values) { copy_new(values.begin(), values.size()); }
    // The entries of a std::vector<int>.
    pixel_array(const std::vector<int>& values) { copy_new(values.data(), values.size()); }  // NOLINT: converts as a vector would
    // The entries of [first, last).
    template <class It, forward_only<It> = 0>
    pixel_array(It first, It last) {
        take(obtain(static_cast<size_type>(std::distance(first, last)), false));
        std::copy(first, last, data_);
    }

    // `count` entries whose values are unspecified until written: for code
    // that writes every entry before anything reads it. Throws
    // std::bad_alloc when the storage cannot be had.
    static pixel_array for_overwrite(size_type count) {
        pixel_array a;
        a.take(obtain(count, false));
        return a;
    }

    // A copy owns storage of its own; a move hands the storage over and
    // leaves the source empty.
    pixel_array(const pixel_array& other) { copy_new(other.data_, other.size_); }
    pixel_array(pixel_array&& other) noexcept { swap(other); }
    pixel_array& operator=(const pixel_array& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    pixel_array& operator=(pixel_array&& other) noexcept {
        pixel_array(std::move(other)).swap(*this);
        return *this;
    }
    pixel_array& operator=(std::initializer_list<int> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    pixel_array& operator=(const std::vector<int>& values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~pixel_array() { give_back(); }

    // Entry access, unchecked (operator[]) or checked (at, which throws
    // std::out_of_range), as std::vector does.
    int& operator[](size_type i) noexcept { return data_[i]; }
    const int& operator[](size_type i) const noexcept { return data_[i]; }
    int& at(size_type i) { return i < size_ ? data_[i] : out_of_range(); }
    const int& at(size_type i) const { return i < size_ ? data_[i] : out_of_range(); }
    int& front() noexcept { return data_[0]; }
    const int& front() const noexcept { return data_[0]; }
    int& back() noexcept { return data_[size_ - 1]; }
    const int& back() const noexcept { return data_[size_ - 1]; }
    // The first entry; null when the array has no storage.
    int* data() noexcept { return data_; }
    const int* data() const noexcept { return data_; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Entries the storage holds: the size, except after shrink by resize.
    size_type capacity() const noexcept { return capacity_; }

    // `count` entries, each `value`. Storage is replaced only when the count
    // differs from the present one (the new storage is had before the old is
    // given back, so on std::bad_alloc the array is unchanged); the entries
    // are set in every case.
    void assign(size_type count, int value) {
        if (count != size_) {
            pixel_array(count, value).swap(*this);
        } else {
            std::fill(begin(), end(), value);
        }
    }
    void assign(std::initializer_list<int> values) { assign(values.begin(), values.end()); }
    template <class It, forward_only<It> = 0>
    void assign(It first, It last) {
        const auto count = static_cast<size_type>(std::distance(first, last));
        if (count != size_) {
            pixel_array(first, last).swap(*this);
        } else {
            std::copy(first, last, data_);
        }
    }

    // Keeps the first min(count, size()) entries; new entries are `value`.
    void resize(size_type count, int value = 0) {
        if (count <= size_) {
            size_ = count;
            return;
        }
        pixel_array grown = for_overwrite(count);
        std::copy(begin(), end(), grown.data_);
        std::fill(grown.data_ + size_, grown.data_ + count, value);
        grown.swap(*this);
    }

    // No entries; the storage is given back.
    void clear() noexcept { pixel_array().swap(*this); }

    void swap(pixel_array& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(reserved_, other.reserved_);
    }
    friend void swap(pixel_array& a, pixel_array& b) noexcept { a.swap(b); }

    // Equal when both hold the same entries in the same order.
    friend bool operator==(const pixel_array& a, const pixel_array& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const pixel_array& a, const std::vector<int>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Storage as the library hands it out: `reserved` tells how it is given back.
    struct storage {
        int* data;
        size_type count;
        size_type reserved;
    };
    // Storage for `count` ints, cleared when `zeroed`; throws std::bad_alloc.
    static storage obtain(size_type count, bool zeroed);
    static void release(storage s) noexcept;

    void take(storage s) noexcept {
        data_ = s.data;
        size_ = capacity_ = s.count;
        reserved_ = s.reserved;
    }
    void give_back() noexcept {
        if (data_) release({data_, capacity_, reserved_});
        data_ = nullptr;
        size_ = capacity_ = reserved_ = 0;
    }
    void fill_new(size_type count, int value) {
        take(obtain(count, value == 0));
        if (value != 0) std::fill(data_, data_ + count, value);
    }
    void copy_new(const int* from, size_type count) {
        take(obtain(count, false));
        std::copy(from, from + count, data_);
    }
    [[noreturn]] static int& out_of_range() { throw std::out_of_range("pixel_array::at"); }

    int* data_ = nullptr;
    size_type size_ = 0;
    size_type capacity_ = 0;
    size_type reserved_ = 0;
};

}  // namespace verdanta

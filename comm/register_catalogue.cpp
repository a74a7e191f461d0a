/*
 * Builds the row-ordered name table from the catalogue's `named` array and answers lookups between
 * rows, names and references by scanning that array, so each row's name and reference come from
 * one entry. The table is filled at compile time; the four lookups read only the constant arrays
 * and hold no state.
 */
#include "comm/register_catalogue.h"

#include <algorithm>

namespace {

constexpr std::array<std::string_view, registerNameRows + 1> namesInRowOrder()
{
    std::array<std::string_view, registerNameRows + 1> names{};
    for (std::size_t row = 0; row < registerCatalogue::named.size(); ++row)
        names[row] = registerCatalogue::named[row].name;
    return names; // the last stays empty: it ends the table
}

} // namespace

const std::array<std::string_view, registerNameRows + 1> registerNameTable = namesInRowOrder();

const RegisterEntry* findRegister(int reference)
{
    const auto matches = [reference](const RegisterEntry& e) { return e.reference == reference; };
    // Named registers are searched before live ones; a match in `named` ends the search.
    const auto named = std::find_if(registerCatalogue::named.begin(), registerCatalogue::named.end(), matches);
    if (named != registerCatalogue::named.end())
        return &*named;
    const auto live = std::find_if(std::begin(registerCatalogue::live), std::end(registerCatalogue::live), matches);
    // The pointer refers into a namespace-scope constexpr array, so it stays valid for the whole
    // run.
    return live != std::end(registerCatalogue::live) ? &*live : nullptr;
}

std::optional<int> registerReferenceForRow(int row)
{
    // Checked before the cast, because a negative row would otherwise turn into a huge index.
    if (row < 0 || row >= registerNameRows)
        return std::nullopt;
    return registerCatalogue::named[static_cast<std::size_t>(row)].reference;
}

std::optional<int> registerReferenceByName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    for (const RegisterEntry& e : registerCatalogue::named)
        if (e.name == name)
            return e.reference;
    return std::nullopt;
}

std::string_view registerNameForReference(int reference)
{
    // Only `named` is searched, so a live reference such as 28 gets the empty name.
    for (const RegisterEntry& e : registerCatalogue::named)
        if (e.reference == reference)
            return e.name;
    return {};
}

// Documents of a few objects written as text, for the tables of the object
// steps: what a step gets, and what each object must be afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../helpers.hpp"
#include "folivane_objkit/parser.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_objects {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

struct Numbered {
    std::uint32_t number;
    std::string body;
};

// Catalog 1, page tree 2 and the pages 3, 4 ... (`page_bodies` give their
// entries besides /Type and /Parent), then the further objects.
inline Document pages_with(const std::vector<std::string>& page_bodies, const std::vector<Numbered>& objects,
                           const std::string& catalog_extra = "") {
    folivane_test::PdfBuilder b;
    std::string kids;
    for (std::size_t i = 0; i < page_bodies.size(); ++i) {
        const auto number = static_cast<std::uint32_t>(3 + i);
        b.set(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page_bodies[i] + " >>");
        kids += folivane_test::PdfBuilder::ref(number) + " ";
    }
    b.set(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_bodies.size()) + " >>");
    for (const Numbered& o : objects) b.set(o.number, o.body);
    b.trailer("/Root 1 0 R");
    return manip_test::load(b.build());
}

inline Document one_page(const std::string& page_body, const std::vector<Numbered>& objects,
                         const std::string& catalog_extra = "") {
    return pages_with({page_body}, objects, catalog_extra);
}

inline Object parse(std::string_view text) {
    auto object = folivane_objkit::parser::direct_object(folivane_objkit::parser::as_input(text));
    EXPECT_TRUE(object.has_value()) << text;
    return object ? std::move(*object) : Object();
}

inline const Object& object_at(const Document& doc, std::uint32_t number) {
    static const Object missing;
    const auto found = doc.objects.find(ObjectId{number, 0});
    return found == doc.objects.end() ? missing : found->second;
}

// Each object as the text says it must be.
inline void expect_objects(const Document& doc, const std::vector<Numbered>& expected) {
    for (const Numbered& e : expected) {
        SCOPED_TRACE("object " + std::to_string(e.number));
        EXPECT_EQ(object_at(doc, e.number), parse(e.body)) << object_at(doc, e.number).debug();
    }
}

// Runs one step of the pass at the level, with the warnings kept.
inline std::uint64_t run_step(Document& doc, std::uint64_t (*step)(pdf_manip::pdfa_fixups::FixupContext&),
                              pdf_manip::pdfa::PdfATarget level = pdf_manip::pdfa::PdfATarget::Pdfa2b,
                              std::vector<std::string>* warnings = nullptr) {
    pdf_manip::pdfa_fixups::FixupOptions options;
    options.level = level;
    if (warnings != nullptr) options.warn = [warnings](std::string text) { warnings->push_back(std::move(text)); };
    pdf_manip::pdfa_fixups::FixupContext context(doc, options);
    return step(context);
}

}  // namespace fixups_objects

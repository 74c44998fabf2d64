#pragma once
// The inter-library-loan subsystem's entry for the main application.
namespace bokla {

// Hooks the inter-library-loan restore into the database restore run.
void registerIllScreens();

}  // namespace bokla

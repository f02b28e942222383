// Start-up and unload of the component and product model, called by the server's one start-up sequence.
#pragma once

namespace nvs {

/// Makes the factory registry with "NorvaBox" and registers the model's classes in it, in the order
/// PD_Product, PD_ProductList, PT_Boolean, PT_String, PT_Float, PT_DateTime, PT_Integer, PT_Object,
/// PT_Stream. The prototype cache's products are freed with the document cache (core's unload).
void InitializeProductModel();
/// Frees the registry and its factories again.
void FinalizeProductModel();

} // namespace nvs

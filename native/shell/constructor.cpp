// The builder: the services it turns on, the managed states it registers, the program's handlers.
#include "estados.hpp"
#include "shell.hpp"

namespace shell {

// Gives each Servicio its text name. A value outside the enumeration yields an empty string.
std::string_view nombre_de_servicio(Servicio s) {
  switch (s) {
    case Servicio::InstanciaUnica: return "instancia-unica";
    case Servicio::Actualizador: return "actualizador";
    case Servicio::Proceso: return "proceso";
    case Servicio::Abridor: return "abridor";
    case Servicio::InfoSo: return "info-so";
    case Servicio::Enlaces: return "enlaces";
  }
  return "";
}

// Every constructed builder gets a state store, so registrar and estados_registrados can
// dereference estados_.
Constructor::Constructor() : estados_(std::make_unique<detalle::Estados>()) {}
// Defined here, where detalle::Estados is complete, because unique_ptr's deleter needs the full
// type.
Constructor::~Constructor() = default;
Constructor::Constructor(Constructor&&) noexcept = default;
Constructor& Constructor::operator=(Constructor&&) noexcept = default;

// Each service method appends unconditionally, so calling one twice lists the service twice; a
// second instancia_unica or enlaces call also replaces the stored callback.
Constructor& Constructor::instancia_unica(AlSegundoArranque alarranque) {
  servicios_.push_back(Servicio::InstanciaUnica);
  al_segundo_arranque_ = std::move(alarranque);
  return *this;
}
Constructor& Constructor::actualizador() {
  servicios_.push_back(Servicio::Actualizador);
  return *this;
}
Constructor& Constructor::proceso() {
  servicios_.push_back(Servicio::Proceso);
  return *this;
}
Constructor& Constructor::abridor() {
  servicios_.push_back(Servicio::Abridor);
  return *this;
}
Constructor& Constructor::info_so() {
  servicios_.push_back(Servicio::InfoSo);
  return *this;
}
Constructor& Constructor::enlaces(AlRecibirEnlaces al_recibir) {
  servicios_.push_back(Servicio::Enlaces);
  al_recibir_enlaces_ = std::move(al_recibir);
  return *this;
}
// A later call replaces the earlier handler, and the same holds for preparacion.
Constructor& Constructor::manejador(ManejadorDeComandos m) {
  manejador_ = std::move(m);
  return *this;
}
Constructor& Constructor::preparacion(Preparacion p) {
  preparacion_ = std::move(p);
  return *this;
}

// Duplicates are found by exact type through a linear scan. A second registration of a type ends
// the process via fatal, naming typeid's implementation-defined name.
void Constructor::registrar(std::type_index tipo, const char* nombre, std::shared_ptr<void> valor) {
  if (estados_->buscar(tipo)) fatal(std::string("managed state registered twice: ") + nombre);
  estados_->entradas.push_back({tipo, nombre, std::move(valor)});
}

// Names come back in registration order.
std::vector<std::string> Constructor::estados_registrados() const {
  std::vector<std::string> r;
  for (const auto& e : estados_->entradas) r.push_back(e.nombre);
  return r;
}

}  // namespace shell

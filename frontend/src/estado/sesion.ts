import { create } from "zustand";
import { borrarClave, CLAVE_FORZAR_CUENTA, escribirClave, leerClave } from "../almacen";
import { traduccion } from "../i18n";
import { tipoDeFallo } from "../shell";
import { comandos, type CierreDeSesion, type Persona } from "../shell/comandos";

export type { Persona };

export type EstadoSesion = "arrancando" | "entrando" | "dentro" | "fuera" | "bloqueada";
export type Reautenticacion = "ok" | "otra" | "cancelado" | "error";

export interface TiendaSesion {
  estado: EstadoSesion;
  persona: Persona | null;
  // The kind of the last failure to show, or the motive of the notice after a forced sign-out.
  error: string | null;
  // The product name that goes with that notice.
  detalle: string | null;
  recuperar(): Promise<void>;
  entrar(otraCuenta?: boolean): Promise<void>;
  reautenticar(): Promise<Reautenticacion>;
  cancelar(): void;
  desbloquear(): Promise<void>;
  salir(): Promise<void>;
}

// The texts of the browser page that ends a sign-in, in the current language.
function textosDeVuelta() {
  return {
    titulo: traduccion.t("login.vuelta.titulo"),
    cuerpo: traduccion.t("login.vuelta.cuerpo"),
    error: traduccion.t("login.vuelta.error"),
  };
}

const normalizar = (correo: string) => correo.trim().toLowerCase();

// Two e-mails are the same when they match trimmed and lower-cased and the first is not empty.
export function mismoCorreo(recordado: string, nuevo: string): boolean {
  const a = normalizar(recordado);
  return a !== "" && a === normalizar(nuevo);
}

function comoAviso(valor: unknown): CierreDeSesion | null {
  if (typeof valor !== "object" || valor === null) return null;
  const { motivo, nombre } = valor as Record<string, unknown>;
  if (typeof motivo !== "string") return null;
  return { motivo, nombre: typeof nombre === "string" ? nombre : "" };
}

export const useSesion = create<TiendaSesion>()((set, get) => ({
  estado: "arrancando",
  persona: null,
  error: null,
  detalle: null,

  async recuperar() {
    let persona: Persona | null;
    try {
      persona = (await comandos.sesion_actual()) ?? null;
    } catch (fallo) {
      const tipo = tipoDeFallo(fallo);
      if (tipo === "bloqueada") {
        set({ persona: null, estado: "bloqueada", error: null });
        // The owner verification is asked for as soon as the lock is known.
        void get().desbloquear();
      } else {
        set({ persona: null, estado: "fuera", error: tipo });
      }
      return;
    }
    set({ persona, estado: persona ? "dentro" : "fuera", error: null, detalle: null });
    if (persona) return;
    let aviso: CierreDeSesion | null = null;
    try {
      aviso = comoAviso(await comandos.aviso_de_sesion());
    } catch {
      // taken as no notice
    }
    // A sign-in started meanwhile has its own message to show.
    if (aviso && get().estado === "fuera") set({ error: aviso.motivo, detalle: aviso.nombre });
  },

  async entrar(otraCuenta = false) {
    if (get().estado === "entrando") return;
    const forzada = otraCuenta || leerClave(CLAVE_FORZAR_CUENTA) === "1";
    set({ estado: "entrando", error: null });
    try {
      const persona = await comandos.login_kestrova(textosDeVuelta(), forzada);
      borrarClave(CLAVE_FORZAR_CUENTA);
      set({ persona, estado: "dentro" });
    } catch (fallo) {
      const tipo = tipoDeFallo(fallo);
      set({ persona: null, estado: "fuera", error: tipo === "cancelado" ? null : tipo });
    }
  },

  async reautenticar() {
    const recordado = get().persona?.email ?? "";
    try {
      const persona = await comandos.login_kestrova(textosDeVuelta(), true);
      set({ persona });
      return mismoCorreo(recordado, persona?.email ?? "") ? "ok" : "otra";
    } catch (fallo) {
      return tipoDeFallo(fallo) === "cancelado" ? "cancelado" : "error";
    }
  },

  cancelar() {
    comandos.cancelar_login().catch(() => {});
  },

  async desbloquear() {
    set({ error: null });
    try {
      const persona = (await comandos.desbloquear(traduccion.t("bloqueo.mensaje"))) ?? null;
      set({ persona, estado: persona ? "dentro" : "fuera" });
    } catch (fallo) {
      const tipo = tipoDeFallo(fallo);
      if (tipo === "bloqueada" || tipo === "cancelado") set({ estado: "bloqueada", error: null });
      else set({ estado: "fuera", error: tipo });
    }
  },

  async salir() {
    try {
      await comandos.cerrar_sesion();
    } catch {
      // signed out here all the same
    }
    // The native sign-out clears the page's browsing data, so the key goes in after it.
    escribirClave(CLAVE_FORZAR_CUENTA, "1");
    set({ persona: null, estado: "fuera", error: null });
  },
}));

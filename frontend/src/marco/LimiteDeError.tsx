import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";
import { traduccion } from "../i18n";

interface Estado {
  fallo: boolean;
}

// Replaces the whole page with the error screen when drawing anything below throws.
export class LimiteDeError extends Component<{ children: ReactNode }, Estado> {
  state: Estado = { fallo: false };

  static getDerivedStateFromError(): Estado {
    return { fallo: true };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    console.error("La interfaz falló:", error);
  }

  render() {
    if (!this.state.fallo) return this.props.children;
    const t = traduccion.t;
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 bg-canvas p-6 text-center">
        <div className="flex size-10 items-center justify-center rounded-lg border border-bad text-bad">
          <TriangleAlert size={20} aria-hidden="true" />
        </div>
        <h1 className="text-lg font-semibold">{t("errorGeneral.titulo")}</h1>
        <p className="max-w-sm text-muted">{t("errorGeneral.cuerpo")}</p>
        <button
          type="button"
          className="h-8 rounded-md bg-brand-fill px-4 font-medium text-brand-fg transition-opacity hover:opacity-90"
          onClick={() => window.location.reload()}
        >
          {t("errorGeneral.reiniciar")}
        </button>
      </div>
    );
  }
}
